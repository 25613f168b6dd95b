// Every failure of a conversion is fatal and leaves the pass as one error type: the
// kind, the text and the system's reason. Nothing below the front end reports it; the
// front end alone prints it, shows it and picks the exit status, so every failure path
// can be driven and checked in-process.
#pragma once

#include <stdexcept>
#include <string>

namespace core {

enum class FatalKind {
    FormatError = 0,  // no console line; the caller's text is the message
    SourceNotFound = 1,
    TrackWriteFailed = 2,
    ImageReadFailed = 3,
    DestinationFailed = 4,
    SourceOpenFailed = 5,  // the source is there, but the open was refused
};

class FatalFailure : public std::runtime_error {
public:
    FatalFailure(FatalKind kind, std::string text, std::string systemText);

    FatalKind Kind() const { return kind_; }
    // The message for FormatError, else the name of the file concerned.
    const std::string& Text() const { return text_; }
    // The system's text for the error of the failed file operation.
    const std::string& SystemText() const { return systemText_; }

private:
    FatalKind kind_;
    std::string text_;
    std::string systemText_;
};

// Ends the pass. For every kind but FormatError, `text` is the file's name and
// `errorNumber` the error number the failed operation left.
[[noreturn]] void FatalError(FatalKind kind, const std::string& text, int errorNumber = 0);

// The same, with a plain explanation where no error number tells what went wrong.
[[noreturn]] void FatalErrorWithReason(FatalKind kind, const std::string& name, const std::string& reason);

// A file that could not be created.
[[noreturn]] void FatalCreateFailed(const std::string& name, int errorNumber);

// A file that is not written because it is the source image.
[[noreturn]] void FatalWouldWriteOverSource(const std::string& name);

// Reason given when a file ends before the bytes its structure promises.
inline constexpr const char* kUnexpectedEnd = "Unexpected end of file";

// Message for a file whose trailer holds no DiscJuggler version word: most often an
// incomplete download or copy, whose end is not an image's end.
inline constexpr const char* kNotDiscJuggler = "Bad format: Not a DiscJuggler image, or an incomplete copy of one";

}  // namespace core
