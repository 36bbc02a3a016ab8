// Raises a warning from a static initialiser, before main, and an INFO log from Main, leaving the log's
// callbacks as they start: the INFO log shows on the console and both reach "Logs.txt".
#include "ulm/ULM.h"

using namespace ulm;

namespace
{

const bool raisedEarly = (ULM_LOG(LogType::WARN, 0, "static", "Raised before main."), true);

} // namespace

SInt_32 Main(Str_8*, Str_8*, Version*)
{
    ULM_LOG(LogType::INFO, 0, "Main", raisedEarly ? "Raised in Main." : "");
    return 0;
}
