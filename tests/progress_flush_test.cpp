#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/process/console.h"
#include "transfer/progress.h"

namespace {

// Records where the transcript stood at each flush. A terminal buffers standard output
// by line, and the progress text has no line break: unless it is flushed as it is
// drawn, the user sees nothing until the track is done.
class FlushRecorder : public platform::ConsoleSink {
public:
    void Write(std::string_view text) override { text_.append(text); }
    void Flush() override { flushedAt_.push_back(text_.size()); }

    const std::string& Text() const { return text_; }
    const std::vector<std::size_t>& FlushedAt() const { return flushedAt_; }

private:
    std::string text_;
    std::vector<std::size_t> flushedAt_;
};

TEST(ProgressOnATerminal, EachTextAndTheErasureAreFlushedAsTheyAreDrawn) {
    FlushRecorder sink;
    platform::ScopedConsoleSink scope(sink);

    transfer::PrintProgress(40, 27);
    const std::size_t afterText = sink.Text().size();
    transfer::PrintProgressErase();

    EXPECT_EQ(sink.FlushedAt(), (std::vector<std::size_t>{afterText, sink.Text().size()}));
    EXPECT_EQ(sink.Text().substr(29, 28), "[Current: 40%  Total: 27%]  ");
}

}  // namespace
