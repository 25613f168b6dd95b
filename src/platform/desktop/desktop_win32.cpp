// The Windows services of the front end: the common file dialogs, the error and
// information boxes, and the release of the console. The program is a console program that
// people also start by double-clicking it, so both kinds of output are there.
#include "platform/desktop/desktop.h"

#include "platform/windows_api.h"
// After <windows.h>, which it needs.
#include <commdlg.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// The description's older form, without its three trailing extension fields (a reserved
// pointer, a reserved word and the extended flags). That is 76 bytes in a 32-bit
// program; its pointers make it 136 in a 64-bit one, and the dialogs refuse any size
// but this one and the full structure's.
constexpr DWORD kDescriptionSize = offsetof(OPENFILENAMEA, lpTemplateName) + sizeof(LPCSTR);
#if defined(_WIN64)
static_assert(kDescriptionSize == 136);
#else
static_assert(kDescriptionSize == 76);
#endif

// An open dialog takes only an existing file in an existing folder, a save dialog any
// name in an existing folder and asks nothing about replacing a file. Neither shows
// the read-only check box.
constexpr DWORD kOpenFlags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
constexpr DWORD kSaveFlags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
static_assert(kOpenFlags == 0x81804);
static_assert(kSaveFlags == 0x80804);

static_assert((MB_ICONERROR | MB_OK) == 0x10);
static_assert((MB_ICONINFORMATION | MB_OK) == 0x40);

// Room for a full path of 259 characters and its terminating zero.
constexpr std::size_t kNameBufferSize = 260;

// Description and pattern of each filter, each zero-terminated, and one more zero after
// the last pattern to end the list.
std::vector<char> FilterList(const FileDialog& dialog) {
    std::vector<char> list;
    for (const char* text : {dialog.filterName, dialog.filterPattern, "All files (*.*)", "*.*"}) {
        list.insert(list.end(), text, text + std::strlen(text) + 1);
    }
    list.push_back('\0');
    return list;
}

}  // namespace

std::optional<std::string> ChooseFile(const FileDialog& dialog) {
    const std::vector<char> filters = FilterList(dialog);
    // A proposed name with its folder opens the dialog there; one too long for the
    // buffer is left out rather than cut to a name of another folder.
    char name[kNameBufferSize] = {};
    if (dialog.initialName.size() < sizeof name) {
        std::memcpy(name, dialog.initialName.c_str(), dialog.initialName.size() + 1);
    }

    OPENFILENAMEA description;
    std::memset(&description, 0, sizeof description);
    description.lStructSize = kDescriptionSize;
    description.hwndOwner = nullptr;
    description.lpstrFilter = filters.data();
    description.nFilterIndex = 1;
    description.lpstrFile = name;
    description.nMaxFile = kNameBufferSize;
    description.lpstrFileTitle = nullptr;
    description.nMaxFileTitle = 0;
    description.lpstrInitialDir = nullptr;
    description.lpstrTitle = dialog.title;
    description.Flags = dialog.mustExist ? kOpenFlags : kSaveFlags;
    description.lpstrDefExt = dialog.defaultExtension;

    // A cancel and a dialog that could not be shown (no desktop) end alike: no name.
    const BOOL chosen = dialog.mustExist ? ::GetOpenFileNameA(&description) : ::GetSaveFileNameA(&description);
    if (!chosen) {
        return std::nullopt;
    }
    return std::string(name);
}

void ShowErrorMessage(const std::string& message) {
    // No owner and no caption of its own: the system's "Error" caption. The result
    // does not matter; the process ends either way.
    ::MessageBoxA(nullptr, message.c_str(), nullptr, MB_ICONERROR | MB_OK);
}

void ShowInformation(const std::string& message) {
    // The system's caption would be "Error"; this box says the run went well.
    ::MessageBoxA(nullptr, message.c_str(), "Quillon", MB_ICONINFORMATION | MB_OK);
}

void ReleaseConsole() {
    ::FreeConsole();
}

}  // namespace platform
