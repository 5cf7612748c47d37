// Marketplace skill installer: shared declarations of its sources.
#pragma once

#include <memory>
#include <string>

#include "vexlor/common.hpp"

namespace fetcher {

// Operations.
nb::object parse_identifier(nb::object identifier);
void download_skill_file(nb::object download_url, nb::object dest_path);
nb::object build_skill_dir(nb::object skill_name, nb::object content, nb::object version);
nb::object install_remote_skill(nb::object identifier, nb::object version, nb::object skills_dir,
                                nb::object runtime, nb::object force, nb::object share_code);

// Limits and constants, made at load.
nb::object download_timeout_seconds();
nb::object max_download_bytes();
nb::object zip_magic();
nb::object max_unpacked_bytes();
nb::object max_archive_members();
nb::object max_member_depth();

// Whether a skill name is one plain path component that is not hidden: not
// empty, no leading dot, no slash, backslash or NUL, and at most 255 bytes in
// UTF-8 (a lone surrogate never encodes). The name becomes a folder name
// beside the installer's own, which all begin with a dot.
bool is_plain_component(nb::handle name);

// The skill's folder: the central skill directory joined with the name.
nb::object skill_folder(nb::handle skill_name);

// What an entry is in itself, a link never followed.
enum class EntryKind { missing, folder, link, file, special };
EntryKind entry_kind(nb::handle path);
// The bytes of the folder's data/VERSION.json when it is a regular file of at
// most 64 KiB reached without following a link; a null object otherwise (no
// record, a link, a pipe, a device, too large, unreadable).
nb::object read_version_record(nb::handle folder);
// The bytes of `folder`/`name` when it is a regular file of at most `limit`
// bytes, the folder and the file each reached without following a link; a
// null object otherwise.
nb::object read_small_file(nb::handle folder, const char* name, size_t limit);
// Puts `content` (bytes) at `dest` whole or not at all: written into a new
// file beside it, flushed to disk and renamed over it, the rename flushed
// too. A link, folder, pipe
// or other special file at `dest` is refused and never opened; an existing
// regular file keeps its permission bits.
void replace_file(nb::handle dest, nb::handle content);
using vx::fs_path;
using vx::raise_os_error;

// One GET through the bound HTTP client: redirects followed, the whole
// exchange within _DOWNLOAD_TIMEOUT_SECONDS, the body asked for uncoded. A
// body over _MAX_DOWNLOAD_BYTES, shorter than its declared length or in a
// content coding raises SkillRemoteError. A final status outside 200-299
// raises the client's HTTPError.
struct HttpReply {
    nb::object status;
    nb::object body;
};
HttpReply http_get(nb::handle url);

// The HTTPError class of the bound HTTP client.
nb::object http_error_type();

// The address as a failure names it: without its user-info. Read `as_parsed`
// false, for an address that did not parse, its authority runs to the end: a
// raw "/", "?" or "#" in a password may be what broke it.
nb::object public_address(nb::handle url, bool as_parsed);
// The user-info of an address, without the "@" that closes it; a null object
// where it has none (or it is no str).
nb::object address_userinfo(nb::handle url);

// The error record of a failure (the host's error_to_dict of `error`) as a
// payload shows it: no user-info of the address it names, in its `endpoint`
// or in any text; an address that could not be parsed (http.client's
// InvalidURL, whose text quotes the part it could not take) in our words,
// `unparsed_message`; and the text of a failed exchange (what a server sent
// may be in it, a status line of 64 KiB) escaped and cut as the roster logs
// a server's values.
nb::object public_record(nb::handle error, nb::handle unparsed_message);
// The text of a failure as a log line shows it, by the same rules.
// Every other text is cut there, and so is the text of each error the
// installer makes itself: at most 400 characters, then "...".
nb::object public_text(nb::handle error, nb::handle unparsed_message);
nb::object cut_text(nb::handle text);

// SkillRemoteError(message, endpoint=url, status_code=status), by the bound class.
nb::object remote_error(nb::handle message, nb::handle url, nb::handle status);
// Raises the SkillRemoteError of a download answered with a failure status.
[[noreturn]] void refuse_status(nb::handle url, nb::handle status);

// A hidden work folder in the central skill directory for one build of a
// skill: the new folder is built at `build`; once it is in place, the folder
// it replaced waits at `aside` until dropped or put back. The copy handed to
// the skills manager is made inside it too, so that all a killed build leaves
// is cleared by the next build of the skill.
struct Work {
    nb::object place;       // the skill folder
    nb::object root;
    nb::object build;
    nb::object aside;
    nb::object handed;      // holds the copy handed to the skills manager
    bool had_old = false;   // a folder (or link) stood in place and was moved
    bool in_place = false;  // the build stands in place
};

// The advisory lock under which builds of one skill, in threads and in
// processes, take turns: taken (waiting for the build that holds it) when
// made, released when destroyed; a forked child holds none of its parent's.
// Its file stays in the central skill directory.
// The wait never blocks the thread in the kernel: between tries it pauses in
// the host's time.sleep, which a cooperative scheduler may have replaced.
class SkillLock {
public:
    SkillLock(nb::handle folder, nb::handle skill_name);
    // Tries once, without waiting, for the lock whose file in the central
    // skill directory `central` is named by `tag` (a work folder's prefix);
    // held() tells whether it was taken.
    SkillLock(nb::handle central, const std::string& tag);
    ~SkillLock();
    SkillLock(const SkillLock&) = delete;
    SkillLock& operator=(const SkillLock&) = delete;
    bool held() const { return *fd_ >= 0; }

private:
    void take(nb::handle central, const std::string& tag, bool wait);

    // On the heap: the process's list of held locks points at it, and a
    // greenlet switch may move the stack this object lives on.
    std::unique_ptr<int> fd_ = std::make_unique<int>(-1);
};

// Clears what killed builds of the skill left in the central skill directory,
// first putting back a replaced folder that never saw its successor in place.
// Only under the skill's lock: every other build of the skill is over then.
void clear_leftovers(nb::handle folder, nb::handle skill_name);
// Puts back, for every skill of the central skill directory, a replaced
// folder whose swap (or its undo) a killed build left half done, with the
// skill's folder missing: each under that skill's lock, and only where the
// lock is free, so that no build in progress is raced and none is waited
// for. A failure leaves that skill as it was.
void recover_stopped_swaps();
Work open_work(nb::handle folder, nb::handle skill_name);
// Puts the build in place of `folder`; the replaced one waits aside. The
// build is on disk before it moves, and the swap before the call returns.
void swap_in(Work& work, nb::handle folder);
// Undoes as much of swap_in as happened, as the file system shows it (an
// interrupt may have come right after a rename), putting the replaced folder
// back (on a first install, taking the new one away), the swap back on disk
// before anything is deleted, and removes the work folder, also
// when the undo fails: then only a replaced folder that could not go back
// stays in it, while nothing stands in its place.
void undo(Work& work, nb::handle folder);
// Removes the work folder with whatever it still holds: after success.
void drop(const Work& work);
// After a failure: a replaced folder goes back into place, while a first
// install that got its new folder in place keeps it (the manager may have
// linked it). A failure to put it back is left to the next build to tidy up;
// a whole version, old or new, stays in place either way.
void give_back(Work& work, nb::handle folder);

// Flushes to disk everything below `folder` and the folder itself (with the
// whole file system that holds it).
void flush_tree(nb::handle folder);
// Flushes a folder's own entries to disk (an fsync of the folder).
void flush_folder(nb::handle folder);

// Whether a ZIP package (bytes) lists more than `limit` members, by the count
// its end-of-central-directory record declares (ZIP64 included) or by the
// entries its central directory holds, read without parsing them.
bool lists_more_members(nb::handle content, Py_ssize_t limit);

// Unpacks the listed members of an opened ZIP package (its bytes `content`)
// into `build`, as the host's reader extracts them, each read in bounded
// pieces: a member inflating past its declared size fails with BadZipFile, and
// so does an LZMA member that cannot be read with a dictionary no larger than
// its declared size (at least 64 KiB).
void unpack_members(nb::handle archive, nb::handle infos, nb::handle content, nb::handle build);

// Writes the new skill folder at `build`: the package's members, or the
// package as SKILL.md, then the version record; `keep_from`, when not None, is
// the installed folder whose other files the new one keeps.
void fill_build(nb::handle build, nb::handle skill_name, nb::handle content, nb::handle version,
                nb::handle keep_from);

}  // namespace fetcher
