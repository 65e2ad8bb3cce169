// Poll reading: any fetched text, for every kind of job, and the failure text shown.
#include "fuzz_support.h"

#include "modes/poll_state.h"

using namespace larkspan;
using namespace larkspan::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString raw = Text(std::string(reinterpret_cast<const char*>(data), size));
    for (const JobKind kind :
         {JobKind::Chat, JobKind::Image, JobKind::ImageEdit, JobKind::Audio, JobKind::Video}) {
        const PollState state = ParsePoll(raw, kind);
        Check(state.hasStatus || (state.status.isEmpty() && state.output.isEmpty()),
              "without a status nothing is read");
    }
    Check(FailureText(raw).size() <= kMaxShownTextSize + 2 + kShortenedNote.size(),
          "the failure text is bounded");
    return 0;
}
