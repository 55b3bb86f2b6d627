// One process using a records file, for the tests:
//   records_test_client open FILE                 exit 0 when the store opens, else its reason on stderr
//   records_test_client take FILE COUNTER COUNT   takes COUNT numbers (start 1, step 1), one a line
//   records_test_client fill FILE                 writes records until one fails, its reason on stderr
#include <cstdio>
#include <string>

#include "records/SqliteStore.h"

int main(int argc, char** argv)
{
    const std::string strMode = argc > 2 ? argv[1] : "";
    if (!((strMode == "open" || strMode == "fill") && argc == 3) && !(strMode == "take" && argc == 5)) {
        std::fprintf(stderr, "usage: records_test_client open FILE | take FILE COUNTER COUNT | fill FILE\n");
        return 2;
    }
    CResult<std::unique_ptr<CSqliteStore>> store = CSqliteStore::Open(argv[2]);
    if (!store) {
        std::fprintf(stderr, "%s\n", store.Reason().c_str());
        return 1;
    }
    if (strMode == "open")
        return 0;
    if (strMode == "fill") {
        SRunRecord record;
        record.strBoardData = std::string(4096, 'x');
        for (;;) {
            record.strRunId = NewRunId();
            if (CResult<> written = (*store)->Finish(record); !written) {
                std::fprintf(stderr, "%s\n", written.Reason().c_str());
                return 1;
            }
        }
    }
    const int nCount = std::stoi(argv[4]);
    for (int i = 0; i < nCount; ++i) {
        CResult<uint64_t> number = (*store)->TakeSerial(argv[3], 1, 1, NewRunId());
        if (!number) {
            std::fprintf(stderr, "%s\n", number.Reason().c_str());
            return 1;
        }
        std::printf("%llu\n", static_cast<unsigned long long>(*number));
    }
    return 0;
}
