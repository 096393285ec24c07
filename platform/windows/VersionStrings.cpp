/*
 * Reads an executable's version resource and returns its standard string entries, keyed by their
 * names and converted to UTF-8. It loads the whole resource block, takes the first language and
 * code page from the translation list, then looks up each of nine fixed keys in that table.
 * Failing to size or read the block, or finding no translation, gives an empty map; a key the
 * table lacks is simply absent.
 */
#include "platform/VersionStrings.h"

#include "platform/windows/WideText.h"

#include <windows.h>

#include <cstdio>
#include <vector>

namespace zelta::platform {

std::map<std::string, std::string> readVersionStrings(const std::filesystem::path& executable) {
    std::map<std::string, std::string> strings;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(executable.c_str(), &ignored);
    if (size == 0)
        return strings;
    // The block must outlive every lookup below, since VerQueryValueW hands back pointers into it.
    std::vector<char> block(size);
    if (!GetFileVersionInfoW(executable.c_str(), 0, size, block.data()))
        return strings;
    // The string table of the resource's first language and code page.
    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translations = nullptr;
    UINT length = 0;
    // Here the length counts bytes, so less than one Translation's worth means there is no table
    // to name.
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translations), &length) ||
        length < sizeof(Translation))
        return strings;
    wchar_t table[32];
    // The table is named by language then code page as eight hex digits: language 0x1 with code
    // page 0x2 gives "00010002".
    std::swprintf(table, 32, L"%04x%04x", translations[0].language, translations[0].codePage);
    for (const char* key :
         {"Comments", "CompanyName", "FileDescription", "FileVersion", "InternalName",
          "LegalCopyright", "OriginalFilename", "ProductName", "ProductVersion"}) {
        const std::wstring path = L"\\StringFileInfo\\" + std::wstring(table) + L"\\" + wide(key);
        wchar_t* value = nullptr;
        UINT characters = 0;
        if (VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value),
                           &characters) &&
            value) {
            std::wstring_view text(value, characters);
            // The character count may include the terminating null; trailing nulls are dropped so
            // they do not end up inside the UTF-8 text.
            while (!text.empty() && text.back() == L'\0')
                text.remove_suffix(1);
            strings.emplace(key, utf8(text));
        }
    }
    return strings;
}

} // namespace zelta::platform
