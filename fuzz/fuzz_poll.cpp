// Poll reading: any fetched text, for every kind of job, and the failure text shown.
// Chat answers are read as the whole document reads them, also by a reader that has
// read another poll before (the input's first line) and may skip what it knows.
#include "fuzz_support.h"

#include "modes/poll_reader.h"
#include "modes/poll_state.h"
#include "poll_reference.h"

using namespace larkspan;
using namespace larkspan::fuzz;

namespace {

bool Same(const PollState& a, const PollState& b) {
    return a.hasStatus == b.hasStatus && a.status == b.status && a.output == b.output;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString raw = Text(std::string(reinterpret_cast<const char*>(data), size));
    for (const JobKind kind :
         {JobKind::Chat, JobKind::Image, JobKind::ImageEdit, JobKind::Audio, JobKind::Video}) {
        const PollState state = ParsePoll(raw, kind);
        Check(state.hasStatus || (state.status.isEmpty() && state.output.isEmpty()),
              "without a status nothing is read");
    }
    Check(Same(ParsePoll(raw, JobKind::Chat), test::ReferenceArrayPoll(raw)),
          "a chat poll reads as the whole document");
    const qsizetype split = raw.indexOf(u'\n');
    if (split >= 0) {
        PollReader reader;
        reader.Read(raw.left(split), JobKind::Chat);
        const QString next = raw.mid(split + 1);
        Check(Same(reader.Read(next, JobKind::Chat), test::ReferenceArrayPoll(next)),
              "a poll after another reads as the whole document");
    }
    Check(FailureText(raw).size() <= kMaxShownTextSize + 2 + kShortenedNote.size(),
          "the failure text is bounded");
    return 0;
}
