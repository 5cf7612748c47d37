// How many members a ZIP package lists, read from its bytes before the host's
// zip reader sees it: that reader builds an object for every entry of the
// central directory first, so an archive listing millions of tiny entries
// would fill the memory before its count could be checked. The records are
// found where the host's reader finds them, so both read the same directory.
#include "ops.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace fetcher {
namespace {

constexpr std::string_view kEndSignature("PK\x05\x06", 4);
constexpr std::string_view kLocatorSignature("PK\x06\x07", 4);
constexpr std::string_view kEnd64Signature("PK\x06\x06", 4);
constexpr std::string_view kEntrySignature("PK\x01\x02", 4);
constexpr size_t kEndSize = 22;
constexpr size_t kLocatorSize = 20;
constexpr size_t kEnd64Size = 56;
constexpr size_t kEntrySize = 46;
// The archive comment that may follow the end record, at its longest.
constexpr size_t kCommentWindow = 1 << 16;

std::uint64_t little_endian(std::string_view data, size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | (unsigned char)data[at + i];
    return value;
}

// The bytes at `at`, clamped to the start as a seek from the end of a
// BytesIO is, when they are all there.
std::optional<std::string_view> record_at(std::string_view data, std::int64_t at, size_t size) {
    size_t from = at < 0 ? 0 : (size_t)at;
    if (from + size > data.size())
        return std::nullopt;
    return data.substr(from, size);
}

// What the end-of-central-directory record says, the ZIP64 one included.
struct Directory {
    std::uint64_t count = 0;
    std::uint64_t size = 0;
    size_t location = 0;
    bool zip64 = false;
};

// The end record: the last 22 bytes when they hold one without a comment,
// else the last signature within the comment's reach.
std::optional<size_t> end_record(std::string_view data) {
    if (data.size() < kEndSize)
        return std::nullopt;
    size_t last = data.size() - kEndSize;
    if (data.substr(last, 4) == kEndSignature && data[data.size() - 2] == 0 && data[data.size() - 1] == 0)
        return last;
    size_t from = data.size() > kCommentWindow + kEndSize ? data.size() - kCommentWindow - kEndSize : 0;
    size_t found = data.substr(from).rfind(kEndSignature);
    if (found == std::string_view::npos || from + found + kEndSize > data.size())
        return std::nullopt;
    return from + found;
}

// The directory an archive declares; none where the host's reader finds
// none or refuses the archive, which it then reports itself.
std::optional<Directory> declared_directory(std::string_view data) {
    std::optional<size_t> end = end_record(data);
    if (!end)
        return std::nullopt;
    Directory dir{little_endian(data, *end + 10, 2), little_endian(data, *end + 12, 4), *end, false};
    std::optional<std::string_view> locator = record_at(data, (std::int64_t)*end - kLocatorSize, kLocatorSize);
    if (!locator || locator->substr(0, 4) != kLocatorSignature)
        return dir;
    if (little_endian(*locator, 4, 4) != 0 || little_endian(*locator, 16, 4) > 1)
        return std::nullopt;  // spans several disks
    std::optional<std::string_view> end64 =
        record_at(data, (std::int64_t)*end - kLocatorSize - kEnd64Size, kEnd64Size);
    if (!end64 || end64->substr(0, 4) != kEnd64Signature)
        return dir;
    dir.count = little_endian(*end64, 32, 8);
    dir.size = little_endian(*end64, 40, 8);
    dir.zip64 = true;
    return dir;
}

// The entries of the central directory, walked as the host's reader walks
// them, counted up to one past `limit`.
std::uint64_t listed_entries(std::string_view data, const Directory& dir, std::uint64_t limit) {
    std::uint64_t before = dir.zip64 ? kLocatorSize + kEnd64Size : 0;
    if (dir.size > dir.location || before > dir.location - dir.size)
        return 0;  // no directory where the host's reader would look
    std::string_view entries = data.substr(dir.location - dir.size - before, dir.size);
    std::uint64_t count = 0;
    std::uint64_t offset = 0;
    while (offset < dir.size && count <= limit) {
        if (offset + kEntrySize > entries.size() || entries.substr(offset, 4) != kEntrySignature)
            break;
        ++count;
        offset += kEntrySize + little_endian(entries, offset + 28, 2) + little_endian(entries, offset + 30, 2) +
                  little_endian(entries, offset + 32, 2);
    }
    return count;
}

}  // namespace

bool lists_more_members(nb::handle content, Py_ssize_t limit) {
    char* bytes = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(content.ptr(), &bytes, &size) != 0)
        vx::rethrow();
    std::string_view data(bytes, (size_t)size);
    std::optional<Directory> dir = declared_directory(data);
    if (!dir)
        return false;
    std::uint64_t bound = limit < 0 ? 0 : (std::uint64_t)limit;
    return dir->count > bound || listed_entries(data, *dir, bound) > bound;
}

}  // namespace fetcher
