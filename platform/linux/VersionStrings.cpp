/*
 * Reads the version strings back out of an executable file. ElfFile checks the ELF header, reads
 * the section headers, finds the wanted section by name through the section-name table and returns
 * its bytes. readVersionStrings then checks the block's magic and splits the "Key=Value" strings
 * after it into a map; a missing section or a wrong magic gives an empty map.
 */
#include "platform/VersionStrings.h"

#include <cstring>
#include <elf.h>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

namespace zelta::platform {

namespace {

// As linux/VersionBlock.cpp writes it.
constexpr char versionSectionName[] = ".zelta_version";
constexpr char versionBlockMagic[] = "ZeltaVersionInfo/1";

class ElfFile {
public:
    explicit ElfFile(const std::filesystem::path& path) : in_(path, std::ios::binary) {}

    // The bytes of the named section, if the file is a readable 64-bit little-endian ELF file
    // that has one.
    std::optional<std::string> section(std::string_view wanted) {
        Elf64_Ehdr header{};
        // Only this layout is read: section headers must be exactly Elf64_Shdr in size and the
        // names' section index must lie among them, so e_shstrndx 30 with e_shnum 30 is refused.
        if (!read(0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
            header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
            header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum)
            return std::nullopt;
        std::vector<Elf64_Shdr> sections(header.e_shnum);
        if (!read(header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr)))
            return std::nullopt;
        auto names = contents(sections[header.e_shstrndx]);
        if (!names)
            return std::nullopt;
        for (const auto& s : sections) {
            // An offset beyond the names' table is skipped; c_str() stops each name at its NUL,
            // and the string's own terminator bounds the last one.
            if (s.sh_name >= names->size())
                continue;
            std::string_view name(names->c_str() + s.sh_name);
            if (name == wanted)
                return contents(s);
        }
        return std::nullopt;
    }

private:
    bool read(std::uint64_t offset, void* into, std::size_t size) {
        // clear() resets the fail or eof state left by an earlier short read, which would
        // otherwise make seekg and read do nothing.
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(static_cast<char*>(into), static_cast<std::streamsize>(size));
        return in_.good() && static_cast<std::size_t>(in_.gcount()) == size;
    }

    std::optional<std::string> contents(const Elf64_Shdr& s) {
        // A size above 16 MiB is refused, so a corrupt header cannot demand a huge allocation;
        // SHT_NOBITS sections have no bytes in the file.
        constexpr std::uint64_t sane = 16u << 20;
        if (s.sh_type == SHT_NOBITS || s.sh_size > sane)
            return std::nullopt;
        std::string bytes(s.sh_size, '\0');
        if (!read(s.sh_offset, bytes.data(), bytes.size()))
            return std::nullopt;
        return bytes;
    }

    std::ifstream in_;
};

} // namespace

std::map<std::string, std::string> readVersionStrings(const std::filesystem::path& executable) {
    std::map<std::string, std::string> strings;
    auto block = ElfFile(executable).section(versionSectionName);
    if (!block)
        return strings;
    std::string_view rest(*block);
    auto next = [&rest]() -> std::optional<std::string_view> {
        auto end = rest.find('\0');
        if (end == std::string_view::npos)
            return std::nullopt;
        auto item = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        return item;
    };
    if (next() != std::string_view(versionBlockMagic))
        return strings;
    // Stops at the empty string that ends the block or where no NUL remains; items without '=' are
    // skipped, and for a repeated key emplace keeps the first value.
    while (auto item = next()) {
        if (item->empty())
            break;
        auto equals = item->find('=');
        if (equals != std::string_view::npos)
            strings.emplace(item->substr(0, equals), item->substr(equals + 1));
    }
    return strings;
}

} // namespace zelta::platform
