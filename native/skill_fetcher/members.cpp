// Unpacks a package's members into the folder being built, each read in
// pieces of bounded size whatever its codec. The host's ZIP reader caps what
// a deflate member inflates to at each read, but inflates a bzip2 or LZMA
// member's compressed bytes whole at every read and cuts the output to the
// declared size only afterwards: a few hundred bytes may hold a gigabyte. Here
// every codec's decompressor is asked for no more than one piece at a time,
// and a member that inflates past the size its directory entry declares is
// refused as soon as it does, so nothing beyond the declared sizes (which
// the archive limits bound) is ever held or written. An LZMA member's
// dictionary, reserved whole as its decompressor is made, is bounded by the
// member's declared size in the same way.
#include "ops.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace fetcher {
namespace {

constexpr Py_ssize_t kPiece = 64 * 1024;
constexpr long kStored = 0, kDeflated = 8, kBzip2 = 12, kLzma = 14;
// A local file header: its fixed part, and where the lengths of the name
// and the extra field that follow it sit.
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kLocalNameLength = 26, kLocalExtraLength = 28;

// The least dictionary an LZMA member gets, whatever its declared size.
constexpr std::uint64_t kLeastDictionary = 64 * 1024;

constinit vx::Key past_declared_message{"ZIP 成员解压后超过其声明的大小: "};
constinit vx::Key beyond_dictionary_message{"ZIP 成员无法在其声明的大小内解压: "};
// The host's reader's own message for a member whose bytes fail their checksum.
constinit vx::Key bad_crc_message{"Bad CRC-32 for file "};
constinit vx::Key filename{"filename"}, file_size{"file_size"}, compress_size{"compress_size"},
    compress_type{"compress_type"}, header_offset{"header_offset"}, crc_name{"CRC"}, is_dir{"is_dir"};
constinit vx::Key decompress{"decompress"}, unconsumed_tail{"unconsumed_tail"}, needs_input{"needs_input"},
    eof{"eof"}, write{"write"}, close{"close"}, open{"open"}, write_binary{"wb"}, parent{"parent"},
    crc32{"crc32"}, bad_zip_file{"BadZipFile"};

std::uint64_t little_endian(std::string_view data, size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | (unsigned char)data[at + i];
    return value;
}

std::uint64_t unsigned_of(nb::handle value) {
    unsigned long long n = PyLong_AsUnsignedLongLong(value.ptr());
    if (n == (unsigned long long)-1 && PyErr_Occurred())
        vx::rethrow();
    return n;
}

vx::Stdlib lzma_error{"lzma", "LZMAError"};

[[noreturn]] void refuse_zip(nb::handle message) {
    vx::raise_instance(vx::call(op::zipfile.get().attr(bad_zip_file), {cut_text(message)}));
}

// The member's compressed bytes in the package: after its local header, for
// as many bytes as its directory entry declares (or as the package holds).
// The host's reader has checked the local header when it opened the member.
std::string_view compressed_bytes(std::string_view package, nb::handle info) {
    std::uint64_t at = unsigned_of(info.attr(header_offset));
    if (at > package.size() || package.size() - at < kLocalHeaderSize)
        return {};
    std::uint64_t start = at + kLocalHeaderSize + little_endian(package, at + kLocalNameLength, 2) +
                          little_endian(package, at + kLocalExtraLength, 2);
    if (start > package.size())
        return {};
    std::uint64_t size = std::min<std::uint64_t>(unsigned_of(info.attr(compress_size)), package.size() - start);
    return package.substr(start, size);
}

// A raw LZMA decompressor for the properties that open an LZMA member (two
// bytes of version, two of their size, then the properties), read as the
// host's reader reads them; `data` moves past them. None while they are
// incomplete: such a member unpacks to nothing there either.
//
// The decompressor reserves the whole dictionary the properties declare as
// it is made, up to 4 GiB for a package of a few hundred bytes. A member
// never reaches further back than it holds, so the dictionary is bounded by
// the member's declared size (`declared`, at least kLeastDictionary);
// `bounded` tells whether that cut it.
nb::object lzma_decompressor(std::string_view& data, std::uint64_t declared, bool& bounded) {
    static constinit vx::Key decompressor_class{"LZMADecompressor"}, format_raw{"FORMAT_RAW"},
        filter_lzma1{"FILTER_LZMA1"}, decode_properties{"_decode_filter_properties"}, format{"format"},
        filters{"filters"}, dict_size{"dict_size"};
    if (data.size() <= 4)
        return nb::none();
    size_t size = little_endian(data, 2, 2);
    if (data.size() <= 4 + size)
        return nb::none();
    nb::object lzma = vx::import_module("lzma");
    nb::bytes properties(data.data() + 4, size);
    nb::object filter = vx::call_method(lzma, decode_properties, lzma.attr(filter_lzma1), properties);
    std::uint64_t bound = std::max(declared, kLeastDictionary);
    bounded = unsigned_of(filter[dict_size.get()]) > bound;
    if (bounded)
        filter[dict_size.get()] = vx::checked(PyLong_FromUnsignedLongLong(bound));
    data.remove_prefix(4 + size);
    return vx::call_method(lzma, decompressor_class, {},
                           {{format, lzma.attr(format_raw)}, {filters, vx::make_list({filter})}});
}

// The decompressor of a member's codec, the host's own; none for a stored one.
nb::object decompressor(long method, std::string_view& data, std::uint64_t declared, bool& bounded) {
    static constinit vx::Key decompressobj{"decompressobj"}, bz2_class{"BZ2Decompressor"};
    switch (method) {
    case kDeflated:
        return vx::call_method(vx::import_module("zlib"), decompressobj, vx::py_int(-15));
    case kBzip2:
        return vx::call_method(vx::import_module("bz2"), bz2_class);
    case kLzma:
        return lzma_decompressor(data, declared, bounded);
    default:
        return nb::none();
    }
}

// One member's bytes, inflated piece by piece into `out`. A piece asks the
// decompressor for at most one byte past what the member may still hold,
// so a member that runs past its declared size shows at once.
class Inflation {
public:
    Inflation(nb::handle info, std::string_view data)
        : info_(info), data_(data), left_(unsigned_of(info.attr(file_size))) {
        method_ = PyLong_AsLong(info.attr(compress_type).ptr());
        if (method_ == -1 && PyErr_Occurred())
            vx::rethrow();
        decompressor_ = method_ == kStored ? nb::none() : decompressor(method_, data_, left_, bounded_dictionary_);
        if (method_ != kStored && decompressor_.is_none())
            data_ = {};
    }

    void into(nb::handle out) {
        nb::object zlib = vx::import_module("zlib");
        nb::object crc = vx::py_int(0);
        for (;;) {
            nb::object piece = next_piece();
            Py_ssize_t n = vx::length(piece);
            if ((std::uint64_t)n > left_)
                refuse_zip(vx::concat({past_declared_message, nb::repr(info_.attr(filename))}));
            left_ -= (std::uint64_t)n;
            if (n > 0) {
                vx::call_method(out, write, piece);
                crc = vx::call_method(zlib, crc32, piece, crc);
            }
            // The end of the stream, or nothing more to give nor to feed.
            if (ended_ || (n == 0 && last_input_ == 0))
                break;
        }
        if (!vx::equal(crc, info_.attr(crc_name)))
            refuse_zip(vx::concat({bad_crc_message, nb::repr(info_.attr(filename))}));
    }

private:
    nb::object take_input() {
        size_t n = std::min(data_.size(), (size_t)kPiece);
        nb::bytes input(data_.data(), n);
        data_.remove_prefix(n);
        last_input_ = n;
        return input;
    }

    // The next piece of output: the stored bytes as they stand, or what the
    // decompressor gives for at most one byte past the declared size, fed the
    // input it holds back (deflate) or asks for (bzip2, LZMA).
    nb::object next_piece() {
        if (decompressor_.is_none()) {
            nb::object piece = take_input();
            ended_ = data_.empty();
            return piece;
        }
        nb::object input;
        if (method_ == kDeflated) {
            input = decompressor_.attr(unconsumed_tail);
            last_input_ = (size_t)vx::length(input);
            if (last_input_ == 0)
                input = take_input();
        } else if (vx::truth(decompressor_.attr(needs_input))) {
            input = take_input();
        } else {
            input = nb::bytes("", 0);
            last_input_ = 0;
        }
        std::uint64_t room = std::min<std::uint64_t>(left_, (std::uint64_t)kPiece - 1) + 1;
        nb::object piece = decompress_within(input, room);
        ended_ = vx::truth(decompressor_.attr(eof));
        return piece;
    }

    // Up to `room` bytes of output for `input`. Where the dictionary was
    // bounded, a stream that fails (it reaches back past the bound, or is
    // broken anyway) cannot be read within the member's declared size.
    nb::object decompress_within(nb::handle input, std::uint64_t room) {
        try {
            return vx::call_method(decompressor_, decompress, input, vx::py_int((long long)room));
        } catch (nb::python_error& e) {
            if (!bounded_dictionary_ || !e.matches(lzma_error.get()))
                throw;
        }
        refuse_zip(vx::concat({beyond_dictionary_message, nb::repr(info_.attr(filename))}));
    }

    nb::handle info_;
    std::string_view data_;
    std::uint64_t left_;
    long method_ = kStored;
    nb::object decompressor_;
    size_t last_input_ = 0;
    bool ended_ = false;
    bool bounded_dictionary_ = false;
};

// Where a member goes, read as the host's reader extracts it: the parts of
// its name between slashes, empty, "." and ".." parts dropped.
nb::object member_path(nb::handle build, nb::handle name) {
    static constinit vx::Key split{"split"}, slash{"/"}, dot{"."}, dot_dot{".."};
    nb::object path = nb::borrow(build);
    for (nb::handle part : vx::call_method(name, split, slash)) {
        if (vx::str_len(part) == 0 || vx::str_equal(part, dot) || vx::str_equal(part, dot_dot))
            continue;
        path = vx::path_join(path, part);
    }
    return path;
}

void unpack_member(nb::handle archive, nb::handle info, std::string_view package, nb::handle target) {
    // Opened by the host's reader for its checks (local header, encryption,
    // overlap, codec), then read here.
    vx::call_method(vx::call_method(archive, open, info), close);
    Inflation inflation(info, compressed_bytes(package, info));
    nb::object out = vx::call_method(op::io.get(), open, target, write_binary);
    try {
        inflation.into(out);
    } catch (...) {
        vx::close_quietly(out);
        throw;
    }
    vx::call_method(out, close);
}

}  // namespace

void unpack_members(nb::handle archive, nb::handle infos, nb::handle content, nb::handle build) {
    char* bytes = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(content.ptr(), &bytes, &size) != 0)
        vx::rethrow();
    std::string_view package(bytes, (size_t)size);
    for (nb::handle info : infos) {
        nb::object target = member_path(build, info.attr(filename));
        if (vx::truth(vx::call_method(info, is_dir))) {
            vx::make_dirs(target);
            continue;
        }
        vx::make_dirs(target.attr(parent));
        unpack_member(archive, info, package, target);
    }
}

}  // namespace fetcher
