// One process using a records store (a file, or a server without a spool), for the tests:
//   records_test_client open TARGET                        exit 0 when the store opens, else its reason on stderr
//   records_test_client take TARGET COUNTER COUNT [START]  takes COUNT numbers (from 1 or START, step 1), one a line
//   records_test_client fill TARGET                        writes records until one fails, its reason on stderr
#include <cstdio>
#include <string>

#include "records/RecordStore.h"

int main(int argc, char** argv)
{
    const std::string strMode = argc > 2 ? argv[1] : "";
    if (!((strMode == "open" || strMode == "fill") && argc == 3) && !(strMode == "take" && (argc == 5 || argc == 6))) {
        std::fprintf(stderr,
                     "usage: records_test_client open TARGET | take TARGET COUNTER COUNT [START] | fill TARGET\n");
        return 2;
    }
    CResult<std::unique_ptr<CRecordStore>> store = OpenRecordStore(argv[2], "");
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
    const uint64_t nStart = argc == 6 ? std::stoull(argv[5]) : 1;
    for (int i = 0; i < nCount; ++i) {
        CResult<uint64_t> number = (*store)->TakeSerial(argv[3], nStart, 1, NewRunId());
        if (!number) {
            std::fprintf(stderr, "%s\n", number.Reason().c_str());
            return 1;
        }
        std::printf("%llu\n", static_cast<unsigned long long>(*number));
    }
    return 0;
}
