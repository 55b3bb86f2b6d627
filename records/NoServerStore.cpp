// A build without a PostgreSQL client: a server target is refused.
#include "records/ServerStore.h"

CResult<std::unique_ptr<CRecordStore>> OpenServerStore(const std::string&, const std::string&)
{
    return CFailure {"this Vantrel was built without PostgreSQL records"};
}
