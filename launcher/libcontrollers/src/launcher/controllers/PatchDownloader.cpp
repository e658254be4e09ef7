/*
 * Brings a live folder to one patch version, on a pool worker, and reports the outcome on a
 * PatchModel. A run deletes leftovers of earlier runs, settles the target version, fetches and
 * verifies the signed file list, and drops rows whose live file already has the listed MD5.
 * Remaining files are fetched one after another, inflated into temporaries beside their targets in
 * the download folder, and committed in batches by a second thread. Only after the last commit is
 * the download folder moved into the live one. Files that had to be moved aside are listed for the
 * next run to delete.
 */
#include "launcher/controllers/PatchDownloader.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <sys/stat.h>
#include <vector>

#include <openssl/evp.h>

#include "hv/clientbox/HttpConnection.h"
#include "hv/clientbox/HttpRequest.h"
#include "hv/clientbox/HttpResponse.h"
#include "hv/clientbox/Url.h"
#include "hv/common/Event.h"
#include "hv/common/Functor.h"
#include "hv/common/Logger.h"
#include "hv/common/Md5.h"
#include "hv/common/win/File.h"
#include "hv/compression/Inflate.h"
#include "launcher/controllers/InstalledFiles.h"

namespace launcher::controllers {

using hv::common::File;
using hv::common::HybridArray;
using hv::common::SharedPtr;
using hv::common::String;
using models::PatchModel;

namespace {

// Given to each request by itself, ten minutes; a run has no limit over all its files.
constexpr uint32_t kTimeoutMs = 600000;
constexpr const char* kLatest = "latest.txt";
constexpr const char* kFilelist = "filelist.txt";
constexpr const char* kSignature = "filelist.txt.sig";
constexpr const char* kVersionFile = "version.txt";
constexpr const char* kOldFiles = "oldfiles.txt";
constexpr const char* kLingeringFiles = "lingeringfiles.txt";
// ReadLines cuts a longer line to this many bytes and drops the rest; the tail does not become a
// line of its own.
constexpr size_t kMaxLine = 2047;
// An Ed25519 signature is exactly 64 raw bytes, so the signature file is binary and not hex or
// base64 text.
constexpr size_t kSignatureSize = 64;
// Downloaded files wait for their commit together up to this many files or
// bytes: fewer syncs, and no more left to fetch again after a crash.
constexpr uint32_t kBatchFiles = 128;
// 33554432 bytes, counted in inflated sizes from the list. The limit is tested after a file is
// added, so a batch can exceed it by most of its last file.
constexpr uint64_t kBatchBytes = 32u << 20;

// Tracks one file's download on the run's model. The list gives inflated
// sizes and the wire carries compressed bytes, so a file's share is capped
// at its size: the progress never passes the next file's start. One fetched
// ahead is held back until the run reaches its file, so the model moves as
// it does when each file is fetched in its turn.
class ProgressUpdater : public hv::common::IntrusivePtrBase<ProgressUpdater> {
public:
    // doneBytes is the sum of the sizes of the files before this one, which is where its share of
    // the progress starts.
    ProgressUpdater(uint32_t totalBytes, uint32_t doneBytes, uint32_t fileBytes, SharedPtr<PatchModel> model,
                    bool held = false)
        : m_totalBytes(totalBytes), m_doneBytes(doneBytes), m_fileBytes(fileBytes), m_model(std::move(model)),
          m_held(held)
    {
    }
    // Stores the count instead of adding to it, so received has to be the running total of this
    // file. It arrives on the connection's thread while the run may call Release or Retire, hence
    // the lock.
    void OnProgress(uint32_t received)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_received = received;
        if (!m_held)
            Show();
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_held = false;
        // With nothing received yet the model keeps the value the run set at the start of this
        // file.
        if (m_received != 0)
            Show();
    }
    // The file's download is over: reports still on their way are dropped,
    // as they are for an updater that is gone.
    void Retire()
    {
        // Taking the lock also waits for a report that is just being shown, so once this returns
        // no report of this file can move the model.
        std::lock_guard<std::mutex> lock(m_lock);
        m_held = true;
    }

private:
    void Show()
    {
        // The total is zero when the files to patch are all empty; this keeps the division below
        // defined.
        if (m_totalBytes == 0)
            return;
        // With a total of 1000, 400 done and a file of 200, 150 received bytes show (400 + 150) /
        // 1000 = 0.55. 260 received bytes count as 200 and show 0.6, the start of the next file.
        const uint32_t share = m_received < m_fileBytes ? m_received : m_fileBytes;
        m_model->SetProgress(static_cast<float>(static_cast<uint32_t>(m_doneBytes + share)) /
                             static_cast<float>(m_totalBytes));
    }

    uint32_t m_totalBytes;
    uint32_t m_doneBytes;
    uint32_t m_fileBytes;
    SharedPtr<PatchModel> m_model;
    std::mutex m_lock;
    bool m_held;
    uint32_t m_received = 0;
};

// status stays 0 unless the request completed, so a caller tells "no answer" by completed and
// "wrong answer" by status.
struct Fetched {
    bool completed = false;
    int32_t status = 0;
    hv::clientbox::HttpResponsePtr response;
};

// Blocks the calling thread until the response has ended or the time is up. Each call makes its
// own connection, so calls on different threads share nothing here.
Fetched Fetch(const String& url, const SharedPtr<ProgressUpdater>& updater = SharedPtr<ProgressUpdater>())
{
    Fetched result;
    const SharedPtr<hv::clientbox::HttpConnection> connection = hv::clientbox::HttpConnection::Create();
    // Subscribed before Perform, or the first reports would be missed.
    if (updater)
        connection->OnBytesReceived.Subscribe(updater, &ProgressUpdater::OnProgress);
    auto* get = new hv::clientbox::HttpGetRequest(hv::clientbox::Url(url));
    const hv::clientbox::HttpRequestPtr request(get);
    // latest.txt keeps its address from one version to the next, so a cached answer could name an
    // old version.
    get->DisableCaching();
    result.response = hv::clientbox::HttpResponsePtr(new hv::clientbox::HttpResponse());
    result.completed = connection->Perform(request, result.response, kTimeoutMs);
    if (result.completed)
        result.status = result.response->GetStatusCode();
    return result;
}

// Keeps the body byte for byte, zeros included. The signature covers the raw bytes, so a pass
// through a text type first could change what is verified.
std::string BodyBytes(const hv::clientbox::HttpResponse& response)
{
    const auto& body = response.GetBody();
    return std::string(reinterpret_cast<const char*>(body.Data()), body.Count());
}

// Gives an empty string when the file cannot be read, which SameDigest never takes for a match.
String FileMd5(const String& path)
{
    hv::common::MD5 md5;
    if (!md5.ComputeFile(path))
        return String();
    char hex[hv::common::MD5::kHexDigestSize];
    md5.GetHexDigest(hex);
    return String(hex);
}

// An empty first digest matches nothing, not even an empty second one, so an unreadable file
// always counts as different. Hex digits compare without regard to case.
bool SameDigest(const String& a, const String& b)
{
    return !a.IsEmpty() && a.ToLower() == b.ToLower();
}

// The lines of a small list file; a missing file gives false.
bool ReadLines(const String& path, std::vector<std::string>& lines)
{
    std::ifstream in(File::NativePath(path), std::ios::binary);
    if (!in.is_open())
        return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > kMaxLine)
            line.resize(kMaxLine);
        // Appends to lines without clearing it; a caller that reuses the vector has to empty it
        // first.
        if (!line.empty())
            lines.push_back(line);
    }
    return true;
}

// The non-empty pieces between separators.
std::vector<std::string_view> Pieces(std::string_view text, char separator)
{
    // The pieces are views into text, so whatever text refers to must outlive them.
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        // Runs of separators give no empty piece: "a  b" split at a space gives "a" and "b".
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        // At the last piece end equals text.size(), so start becomes one more than that and the
        // loop ends.
        start = end + 1;
    }
    return pieces;
}

bool IsLauncherExecutable(const String& path)
{
    // Compares the end of the full path, so the folder the file lies in does not matter.
    return path.EndsWith(String("CorvaneGameLauncher")) || path.EndsWith(String("relaunchTool"));
}

} // namespace

// The next file's fetch, made on another worker of the pool once the
// current file's body has arrived, so that it travels while the current one
// is inflated, digested and written; fetches still follow one another. The
// worker that fetched one file goes on with the next when the run has
// already named it. Whichever comes first, a worker or the run, fetches it.
struct PatchDownloader::FetchAhead : hv::common::IntrusivePtrBase<FetchAhead> {
    // The copy in the download folder was already complete: nothing fetched.
    bool alreadyThere = false;
    String url;
    SharedPtr<ProgressUpdater> updater;
    // exchange(true) returns false to exactly one caller. That one does the fetch; the other must
    // wait on done.
    std::atomic<bool> claimed{false};
    // Written by whoever claimed the fetch, before done is set. Read it only after done.Wait() or
    // after one's own Perform.
    Fetched fetched;
    hv::common::Event done;
    // Guards ended and then together. The run may set then only while ended is false, because
    // nobody looks at it afterwards.
    std::mutex lock;
    bool ended = false;
    // Fetched next, once this one has arrived whole.
    SharedPtr<FetchAhead> then;

    bool Succeeded() const { return fetched.completed && fetched.status == 200; }

    // The fetch by whoever claimed it; the one to fetch next, if any.
    SharedPtr<FetchAhead> Perform()
    {
        fetched = Fetch(url, updater);
        SharedPtr<FetchAhead> following;
        {
            // Under this lock either the run has already named the next fetch and it is taken
            // here, or the run later finds ended set and starts it itself. So the next fetch is
            // neither lost nor started twice.
            std::lock_guard<std::mutex> guard(lock);
            ended = true;
            // After a failure the run stops at this file, so fetching the next one would be
            // wasted.
            if (Succeeded())
                following = then;
            // Drops the link, so a finished fetch does not keep the one after it, with its body,
            // in memory.
            then = SharedPtr<FetchAhead>();
        }
        // Last, so that a run woken from Wait finds fetched complete and ended set.
        done.Set();
        return following;
    }

    // Each fetch of a chain after the one before; stops where the run
    // claimed one itself.
    static void RunChain(SharedPtr<FetchAhead> ahead)
    {
        while (ahead && !ahead->claimed.exchange(true))
            ahead = ahead->Perform();
    }
};

// The raw 32-byte form that VerifyFilelist hands to OpenSSL. A run verifies with the key from its
// settings, so this one counts only when it was put there.
PatchDownloader::PublicKey PatchDownloader::LauncherSigningKey()
{
    return {0xe7, 0x6e, 0x33, 0xb2, 0x1f, 0xda, 0x8d, 0xa0, 0xcf, 0xdb, 0xa7, 0x2b, 0x3e, 0x0b, 0x1d, 0x43,
            0x0f, 0x33, 0x09, 0x92, 0xe0, 0xec, 0xdb, 0x11, 0x6e, 0x44, 0xb8, 0xf3, 0x1a, 0x4f, 0xce, 0x2d};
}

// The base address and both folders must end with '/': names are appended to them directly
// everywhere below. A run occupies one worker of the pool for its whole length, so fetches ahead
// need a second one; if none is free, the run claims the fetch itself.
PatchDownloader::PatchDownloader(Settings settings)
    : m_installedFiles(std::move(settings.installedFiles)),
      m_baseUrl(std::move(settings.baseUrl)),
      m_liveFolder(std::move(settings.liveFolder)),
      m_downloadFolder(std::move(settings.downloadFolder)),
      m_requestedVersion(settings.requestedVersion),
      m_onlyUpgrade(settings.onlyUpgrade),
      m_signingKey(settings.signingKey),
      m_fetchAhead(settings.fetchAhead),
      m_pool(10)
{
}

PatchDownloader::~PatchDownloader()
{
    m_pool.SignalStop();
}

// Returns at once; progress and result appear on the model only.
void PatchDownloader::Patch(const SharedPtr<PatchModel>& model)
{
    HV_ASSERT(model);
    // A weak pointer, so a queued run does not by itself keep the downloader alive.
    const hv::common::WeakPtr<PatchDownloader> weak(GetSharedPtr());
    m_pool.AddJob(SharedPtr<hv::common::Functor>(
        new hv::common::FunctorMethod1WeakPtr<PatchDownloader, SharedPtr<PatchModel>, SharedPtr<PatchModel>>(
            weak, &PatchDownloader::PrivPatch, model)));
}

// Pads to four digits: 7 gives "0007", 123 gives "0123", and 12345 stays as it is. The same text
// is part of the signed message, so a change here makes existing signatures fail.
String PatchDownloader::VersionFolder(uint32_t version)
{
    std::string text = std::to_string(version);
    if (text.size() < 4)
        text.insert(0, 4 - text.size(), '0');
    return String(text);
}

// A check on the text alone, without touching the disk. Inside adds the check of the real folders,
// where links count.
bool PatchDownloader::IsSafeRelativePath(std::string_view path)
{
    if (path.empty() || path.front() == '/')
        return false;
    for (const char c : path) {
        // Where char is signed, the bytes of a non-ASCII UTF-8 name are negative and would fall
        // under 0x20; the cast lets such names pass.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == '\\' || c == ':')
            return false;
    }
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        // Refuses "a//b", "a/", "./a" and "a/../b", while "a/b.txt" and "..a" pass because only
        // whole segments are compared.
        if (segment.empty() || segment == "." || segment == "..")
            return false;
        start = end + 1;
    }
    return true;
}

// A row reads "md5 size path", with the inflated size in bytes. One bad row refuses the whole
// list, and rows may then hold the ones read before it, so a caller must not use them after false.
bool PatchDownloader::ParseFilelist(const String& text, FileList& rows)
{
    HV_LOG_DEBUG << "Parsing filelist:\n" << text;
    const std::vector<std::string_view> lines = Pieces(text.Utf8View(), '\n');
    if (lines.empty()) {
        HV_LOG_ERROR << "No lines in filelist";
        return false;
    }
    rows.Reserve(static_cast<uint32_t>(lines.size()));
    for (const std::string_view line : lines) {
        const std::vector<std::string_view> fields = Pieces(line, ' ');
        // A file name with a space in it makes a fourth field, so such a name cannot be listed.
        if (fields.size() != 3) {
            HV_LOG_ERROR << "Wrong number of fields in filelist, row: " << line;
            return false;
        }
        FileListRow row;
        row.md5 = String(fields[0]);
        row.size = String(fields[1]).ToUInt32();
        // Trimmed before the check, since a carriage return left at the end of a line counts as a
        // control character there.
        row.file = String(fields[2]).Trim();
        if (!IsSafeRelativePath(row.file.Utf8View())) {
            HV_LOG_ERROR << "Refusing filelist with an unsafe path: '" << row.file << "'";
            return false;
        }
        HV_LOG_DEBUG << "  File in filelist: '" << row.file << "' size:" << row.size << " md5:" << row.md5;
        rows.Add(row);
    }
    return true;
}

// True only when the signature fits both the list's bytes and the version it was asked for.
bool PatchDownloader::VerifyFilelist(const String& versionFolder, const std::string& list,
                                     const std::string& signature, const PublicKey& key)
{
    if (signature.size() != kSignatureSize)
        return false;
    EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size());
    if (pkey == nullptr)
        return false;
    // The version folder is signed along with the list, so a list signed for "0041" does not
    // verify when it is served as "0042".
    const std::string message = versionFolder.ToStdString() + "\n" + list;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Ed25519 has no separate digest, so the digest type is null and the message goes in with one
    // EVP_DigestVerify call instead of updates. Only 1 means a match; 0 and negative values are
    // both refusals.
    bool ok = context != nullptr && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, pkey) == 1 &&
              EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                               reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    // Accepts null too, so a context that could not be made needs no branch of its own.
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(pkey);
    return ok;
}

bool PatchDownloader::Inside(const std::string& folder, const std::string& path) const
{
    // Resolves the links of what exists, so a linked folder cannot lead out.
    std::error_code error;
    // weakly_canonical also works when the end of the path does not exist yet, which is the usual
    // case for a file still to be downloaded.
    const std::filesystem::path root = std::filesystem::weakly_canonical(folder, error);
    if (error)
        return false;
    const std::filesystem::path full = std::filesystem::weakly_canonical(path, error);
    if (error)
        return false;
    // With the closing slash, "/p/live2/x" is not taken as lying inside "/p/live".
    const std::string rootText = root.string() + (root.string().ends_with('/') ? "" : "/");
    // The folder itself does not count as inside; something must follow the slash.
    return full.string().starts_with(rootText) && full.string().size() > rootText.size();
}

// Also called for temporaries, kept .z bodies and "_old" files, not just finished ones. Without an
// installed-files object nothing is recorded.
void PatchDownloader::Record(const String& path)
{
    if (m_installedFiles)
        m_installedFiles->AddFile(path);
}

// Every way out goes through PrivFinish. A new early return has to do the same, or the model would
// stay in a working state and the paths in kept would be lost, their list having been deleted
// already.
void PatchDownloader::PrivPatch(SharedPtr<PatchModel> model)
{
    HV_ASSERT(model);
    model->SetPatchType(PatchModel::kChecking);
    model->SetProgress(0.0f);
    HybridArray<String> kept;
    PrivRemoveOldFiles(kept);

    if (!hv::clientbox::Url(m_baseUrl).IsHttps()) {
        HV_LOG_ERROR << "Refusing to patch from an address that is not https: " << m_baseUrl;
        PrivFinish(model, kept, PatchModel::kFailed);
        return;
    }
    // 0 asks for the version the server names in latest.txt.
    uint32_t target = m_requestedVersion;
    if (target == 0) {
        if (!PrivGetLatestVersion(target)) {
            PrivFinish(model, kept, PatchModel::kFailed);
            return;
        }
        // Reached when the server answered 404 for latest.txt: no patches exist, which is a
        // success.
        if (target == 0) {
            HV_LOG_DEBUG << "Patching to version 0 means do not patch, bailing";
            PrivFinish(model, kept, PatchModel::kUpToDate);
            return;
        }
    }
    // An unknown version reads as 0 and so never stops the run. An equal version goes on as well,
    // since the digests below may still find a missing or damaged file.
    const uint32_t installed = PrivGetCurrentVersion();
    if (installed > target && m_onlyUpgrade) {
        HV_LOG_INFO << "Latest (" << target << ") is a lower version than current (" << installed
                    << ") and patching was started with only upgrade, stopping patching";
        PrivFinish(model, kept, PatchModel::kUpToDate);
        return;
    }
    model->SetProgress(0.0f);
    const String folder = VersionFolder(target);
    FileList rows;
    if (!PrivGetFilelist(folder, rows)) {
        HV_LOG_ERROR << "PrivGetFilelist failed";
        PrivFinish(model, kept, PatchModel::kFailed);
        return;
    }
    uint32_t total = 0;
    uint32_t i = 0;
    while (i < rows.Count()) {
        if (PrivNeedsPatching(rows[i])) {
            total += rows[i].size;
            ++i;
        } else {
            // i stays where it is, because another row now stands at this index, or the list has
            // become shorter.
            rows.RemoveAtFast(i);
        }
    }
    if (rows.Count() != 0)
        model->SetPatchType(PatchModel::kPatching);
    uint32_t done = 0;
    // A full batch goes in place on a thread of its own while the next
    // files are fetched: its syncs wait on the disk, the fetches on the
    // network. One batch is in flight at most; the run waits for it before
    // it starts the next, before it ends, and before a file of it is
    // fetched again.
    hv::common::CommitBatch batches[2];
    // Index of the batch being filled. The other one may belong to the committer thread and must
    // not be touched until waitForCommit has returned.
    uint32_t current = 0;
    // The in-flight targets are copied here so that the run can look names up without reading a
    // batch the committer is changing.
    HybridArray<String> inFlight;
    // Written by the committer and read after join only, so it needs no lock.
    bool inFlightPlaced = true;
    // Must be joined before every return: destroying a joinable std::thread ends the process.
    std::thread committer;
    // True as well when nothing was in flight. The result is handed out once and then reset for
    // the next batch.
    const auto waitForCommit = [&] {
        if (committer.joinable())
            committer.join();
        inFlight.Clear();
        const bool placed = inFlightPlaced;
        inFlightPlaced = true;
        return placed;
    };
    // Everything verified goes in place, whatever ended the run.
    const auto commitAll = [&] {
        const bool earlier = waitForCommit();
        // The commit stands on the left of && so that it runs even when the earlier batch failed.
        return PrivCommitBatch(batches[current], model) && earlier;
    };
    uint64_t batchBytes = 0;
    SharedPtr<FetchAhead> next;
    for (i = 0; i < rows.Count(); ++i) {
        const FileListRow& row = rows[i];
        hv::common::CommitBatch& batch = batches[current];
        // What the previous round prepared for this row; null on the first row, and when that
        // round could not prepare it.
        const SharedPtr<FetchAhead> ahead = next;
        next = SharedPtr<FetchAhead>();
        model->SetProgress(total == 0 ? 1.0f : static_cast<float>(done) / static_cast<float>(total));
        model->SetPatchType(PatchModel::kPatching);
        // A list naming one file twice: its first copy goes in place before
        // the second one's temporary takes the same name.
        const String target = m_downloadFolder + row.file;
        if ((batch.Contains(target) || inFlight.IndexOf(target) != HybridArray<String>::kNotFound) && !commitAll()) {
            PrivFinish(model, kept, PatchModel::kFailed);
            return;
        }
        // The next file may travel while this one is finished, unless what
        // it finds on disk could still change: its name is this file's (or
        // one this file makes beside it) or waits for a commit.
        if (m_fetchAhead && i + 1 < rows.Count()) {
            const FileListRow& following = rows[i + 1];
            const String nextTarget = m_downloadFolder + following.file;
            // Example: after "a.dat", a row "a.dat_tmp" names the temporary this file is written
            // to. Digesting it now would read a file that is still changing, so its turn is
            // awaited instead.
            if (!nextTarget.StartsWith(target) && !batch.Contains(nextTarget) &&
                inFlight.IndexOf(nextTarget) == HybridArray<String>::kNotFound)
                next = PrivPrepareFetch(folder, following, total, done + row.size, model);
        }
        if (!PrivDownloadFile(folder, row, batch, total, done, model, ahead, next)) {
            HV_LOG_ERROR << "Failed to download file " << row.file << ".";
            // What was finished goes in place as it would have one by one.
            commitAll();
            PrivFinish(model, kept, PatchModel::kFailed);
            return;
        }
        // Also added for a file that was already complete in the download folder, since total
        // counted it too.
        done += row.size;
        batchBytes += row.size;
        // 128 files of 1 KB fill a batch by count; one file of 40 MB fills it alone by bytes.
        if (batch.Count() < kBatchFiles && batchBytes < kBatchBytes)
            continue;
        // Joins the previous committer before a new one starts, and with that frees the other
        // batch for filling.
        if (!waitForCommit()) {
            commitAll();
            PrivFinish(model, kept, PatchModel::kFailed);
            return;
        }
        for (uint32_t k = 0; k < batch.Count(); ++k)
            inFlight.Add(batch.At(k).target);
        // The captured references stay valid because batches and inFlightPlaced live as long as
        // the run, which joins the thread before it ends.
        committer = std::thread([this, &batch, &model, &inFlightPlaced] {
            inFlightPlaced = PrivCommitBatch(batch, model);
        });
        // Switches between 0 and 1.
        current = 1 - current;
        batchBytes = 0;
    }
    if (!commitAll()) {
        PrivFinish(model, kept, PatchModel::kFailed);
        return;
    }
    // Whether anything was installed is told by the rows, not by their sizes:
    // a patch of empty files still has to reach the live folder.
    const bool installedAny = rows.Count() != 0;
    // With one folder for both, the commits have already put the files in their final place.
    // Otherwise everything in the download folder moves, including files an earlier run finished.
    if (installedAny && m_downloadFolder != m_liveFolder &&
        !PrivMoveDirectory(m_downloadFolder, m_liveFolder, model->lingeringFiles)) {
        HV_LOG_ERROR << "Failed to move downloaded files to live patch folder";
        PrivFinish(model, kept, PatchModel::kFailed);
        return;
    }
    PrivFinish(model, kept, installedAny ? PatchModel::kPatched : PatchModel::kUpToDate);
}

// The lingering list is on disk before the final type is announced, so whoever reacts to the type
// finds it written. A failed run ends at full progress too; only the type tells how it went.
void PatchDownloader::PrivFinish(const SharedPtr<PatchModel>& model, const HybridArray<String>& kept,
                                 PatchModel::PatchType type)
{
    PrivWriteLingeringFiles(model, kept);
    model->SetPatchType(type);
    model->SetProgress(1.0f);
}

// Works through two lists in the live folder: the lingering list holds full paths, the old-files
// list paths relative to that folder. Files that could not be deleted go to kept, which PrivFinish
// writes to the lingering list for the next run.
void PatchDownloader::PrivRemoveOldFiles(HybridArray<String>& kept)
{
    const std::string live = File::NativePath(m_liveFolder);
    // Only a regular file below the live folder is ever deleted; a list is
    // outside input and may name anything.
    auto removable = [&](const String& path) {
        const std::string native = File::NativePath(path);
        std::error_code error;
        // symlink_status does not follow a link, so a link is never taken for a regular file,
        // whatever it points to.
        const auto status = std::filesystem::symlink_status(native, error);
        return !error && std::filesystem::is_regular_file(status) && Inside(live, native);
    };

    const String lingeringList = m_liveFolder + kLingeringFiles;
    std::vector<std::string> lines;
    if (ReadLines(lingeringList, lines)) {
        HV_LOG_DEBUG << "Removing lingering files";
        for (const std::string& text : lines) {
            const String line(text);
            HV_LOG_DEBUG << "Removing lingering file:" << line;
            // A file that is already gone is logged and forgotten, as is a refused one below. Only
            // a failed deletion is worth another try.
            if (!File::Exists(line)) {
                HV_LOG_ERROR << "Could not remove lingering file '" << line << "'.";
            } else if (!removable(line)) {
                HV_LOG_ERROR << "Refusing to remove lingering file '" << line << "' outside the patch folder.";
            } else if (!File::Delete(line)) {
                HV_LOG_ERROR << "Could not remove lingering file '" << line << "'.";
                kept.Add(line);
            }
        }
        // Deleted after it was worked through; what is still needed from it is in kept.
        if (!File::Delete(lingeringList))
            HV_LOG_ERROR << "Could not remove '" << lingeringList << "'.";
    }

    const String oldList = m_liveFolder + kOldFiles;
    lines.clear();
    if (ReadLines(oldList, lines)) {
        HV_LOG_DEBUG << "Removing old files";
        for (const std::string& text : lines) {
            const String relative = String(text).Trim();
            const String path = m_liveFolder + relative;
            HV_LOG_DEBUG << "Removing old file:" << path;
            // A missing file passes this test and fails in Delete instead; the second Exists then
            // leaves it out of kept.
            if (!IsSafeRelativePath(relative.Utf8View()) || (File::Exists(path) && !removable(path))) {
                HV_LOG_ERROR << "Refusing to remove old file '" << path << "' outside the patch folder.";
            } else if (!File::Delete(path)) {
                HV_LOG_ERROR << "Could not remove old file '" << path << "'.";
                if (File::Exists(path))
                    kept.Add(path);
            }
        }
        if (!File::Delete(oldList))
            HV_LOG_ERROR << "Could not remove '" << oldList << "'.";
    }
}

// False is a failure. True with version 0 means there are no patches, which only a 404 gives; a 0
// or unreadable number in the body is a failure.
bool PatchDownloader::PrivGetLatestVersion(uint32_t& version)
{
    const String url = m_baseUrl + kLatest;
    HV_LOG_DEBUG << "Downloading latest patch version from: " << url;
    const Fetched fetched = Fetch(url);
    if (!fetched.completed) {
        HV_LOG_ERROR << "Failed to download latest patch version from: " << url;
        return false;
    }
    if (fetched.status == 404) {
        HV_LOG_ERROR << "Could not download latest.txt, there are no patches. " << url;
        version = 0;
        return true;
    }
    if (fetched.status != 200) {
        HV_LOG_ERROR << "Got unexpected status code from patch server " << fetched.status << " when downloading "
                     << url;
        return false;
    }
    const String body = fetched.response->GetBodyAsString();
    version = body.ToUInt32();
    if (version == 0) {
        HV_LOG_ERROR << "Failed to decode content as a version to patch, content: " << body << " for url " << url;
        return false;
    }
    return true;
}

// Reads the first line only. Gives 0 when the file is missing or does not start with a usable
// number; the run uses the result just for the only-upgrade test.
uint32_t PatchDownloader::PrivGetCurrentVersion()
{
    std::ifstream in(File::NativePath(m_liveFolder + kVersionFile));
    if (!in.is_open()) {
        HV_LOG_INFO << "Failed to open version.txt, proceeding with unknown version";
        return 0;
    }
    std::string line;
    std::getline(in, line);
    if (line.size() > 1023)
        line.resize(1023);
    const uint32_t version = String(line).ToUInt32();
    if (version == 0)
        HV_LOG_INFO << "Failed to parse version.txt, proceeding with unknown version";
    return version;
}

// The signature is checked on the received bytes before they are decoded or parsed, so nothing in
// an unverified list is acted on. rows is meaningful only after true.
bool PatchDownloader::PrivGetFilelist(const String& versionFolder, FileList& rows)
{
    const String url = m_baseUrl + versionFolder + "/" + kFilelist;
    HV_LOG_DEBUG << "Downloading filelist from: " << url;
    const Fetched list = Fetch(url);
    if (!list.completed) {
        HV_LOG_ERROR << "Failed to download filelist from: " << url;
        return false;
    }
    if (list.status != 200) {
        HV_LOG_ERROR << "Got unexpected status code from patch server " << list.status << " when downloading '" << url
                     << "'";
        return false;
    }
    const String signatureUrl = m_baseUrl + versionFolder + "/" + kSignature;
    const Fetched signature = Fetch(signatureUrl);
    if (!signature.completed || signature.status != 200) {
        HV_LOG_ERROR << "Refusing unsigned filelist, no signature at: " << signatureUrl;
        return false;
    }
    const std::string bytes = BodyBytes(*list.response);
    if (!VerifyFilelist(versionFolder, bytes, BodyBytes(*signature.response), m_signingKey)) {
        HV_LOG_ERROR << "Refusing filelist whose signature does not match: " << url;
        return false;
    }
    String text;
    if (!text.FromUtf8(bytes.data(), static_cast<int>(bytes.size())) || !ParseFilelist(text, rows)) {
        HV_LOG_ERROR << "Files to parse filelist";
        return false;
    }
    // Once more on the real folders: a link inside either must not lead out.
    for (uint32_t i = 0; i < rows.Count(); ++i) {
        const std::string relative = rows[i].file.ToStdString();
        // Both folders are tested because each file is first written to the download folder and
        // later moved to the same relative path in the live one.
        if (!Inside(File::NativePath(m_liveFolder), File::NativePath(m_liveFolder) + relative) ||
            !Inside(File::NativePath(m_downloadFolder), File::NativePath(m_downloadFolder) + relative)) {
            HV_LOG_ERROR << "Refusing filelist with a path that leaves its folder: '" << rows[i].file << "'";
            return false;
        }
    }
    return true;
}

// Decides by the live file's MD5 alone; the size is not compared. A missing or unreadable file
// gives an empty digest and is patched.
bool PatchDownloader::PrivNeedsPatching(const FileListRow& row)
{
    const String path = m_liveFolder + row.file;
    HV_LOG_DEBUG << "Patching " << path;
    const String digest = File::Exists(path) ? FileMd5(path) : String();
    if (digest.IsEmpty())
        HV_LOG_DEBUG << "Could not create md5 of current file";
    if (SameDigest(digest, row.md5)) {
        HV_LOG_DEBUG << "Local and remote has exact same md5, skipping (" << digest << ")";
        return false;
    }
    return true;
}

// Only prepares the record; PrivStartFetch queues it once the current body has arrived. With
// alreadyThere set, url and updater stay empty, so nobody may perform that fetch.
SharedPtr<PatchDownloader::FetchAhead> PatchDownloader::PrivPrepareFetch(const String& versionFolder,
                                                                         const FileListRow& row,
                                                                         uint32_t totalBytes, uint32_t doneBytes,
                                                                         const SharedPtr<PatchModel>& model)
{
    const SharedPtr<FetchAhead> ahead(new FetchAhead());
    const String target = m_downloadFolder + row.file;
    if (File::Exists(target) && SameDigest(FileMd5(target), row.md5)) {
        ahead->alreadyThere = true;
        return ahead;
    }
    ahead->url = m_baseUrl + versionFolder + "/" + row.file + ".z";
    // Created held, so bytes that arrive while the current file is being finished do not show
    // until Release.
    ahead->updater = SharedPtr<ProgressUpdater>(new ProgressUpdater(totalBytes, doneBytes, row.size, model, true));
    return ahead;
}

// Takes null and already complete files without doing anything, so callers need not test next
// first.
void PatchDownloader::PrivStartFetch(const SharedPtr<FetchAhead>& ahead)
{
    if (!ahead || ahead->alreadyThere)
        return;
    // The job holds its own reference to the fetch and none to the downloader, so it can outlast
    // the run that queued it.
    m_pool.AddJob(hv::common::MakeFunctor([ahead] { FetchAhead::RunChain(ahead); }));
}

// True means the file is complete in the download folder or waits in batch as a verified
// temporary; it does not mean that it is in place. On false the batch holds nothing of this file.
bool PatchDownloader::PrivDownloadFile(const String& versionFolder, const FileListRow& row,
                                       hv::common::CommitBatch& batch, uint32_t totalBytes, uint32_t doneBytes,
                                       const SharedPtr<PatchModel>& model, const SharedPtr<FetchAhead>& ahead,
                                       const SharedPtr<FetchAhead>& next)
{
    const String target = m_downloadFolder + row.file;
    const String url = m_baseUrl + versionFolder + "/" + row.file + ".z";
    HV_LOG_DEBUG << "Downloading updated file: " << url;
    // Uses the answer PrivPrepareFetch found, which spares digesting the file again. A complete
    // copy comes from an earlier run and needs no new commit.
    const bool alreadyThere =
        ahead ? ahead->alreadyThere : File::Exists(target) && SameDigest(FileMd5(target), row.md5);
    if (alreadyThere) {
        HV_LOG_DEBUG << "Skipping already downloaded file with correct md5 " << target;
        // Nothing is fetched for this file: the next one may go at once.
        PrivStartFetch(next);
        return true;
    }
    // Whoever still holds the fetch ahead, its reports end with this call.
    struct Retiring {
        // The destructor covers each return below, the failures included, so a late report cannot
        // move the progress after the run has gone on.
        const SharedPtr<FetchAhead>& ahead;
        ~Retiring()
        {
            if (ahead && ahead->updater)
                ahead->updater->Retire();
        }
    } retiring{ahead};
    Fetched fetched;
    if (ahead) {
        // The next fetch follows this one's on the same worker, or starts
        // here when this one has already arrived.
        bool chained = false;
        // A next file that is already complete has nothing to fetch and is not chained.
        if (next && !next->alreadyThere) {
            std::lock_guard<std::mutex> guard(ahead->lock);
            if (!ahead->ended) {
                ahead->then = next;
                chained = true;
            }
        }
        // From here on this file is the current one, and the bytes that came in while it was held
        // show at once.
        ahead->updater->Release();
        // True means a worker has the fetch, running or finished, so the run waits for it. False
        // means no worker got to it, so the run fetches it on this thread.
        if (ahead->claimed.exchange(true)) {
            ahead->done.Wait();
        } else {
            PrivStartFetch(ahead->Perform());
            // Perform has already given back the next fetch, or nothing after a failure; marking
            // it keeps the line below from starting it a second time.
            chained = true;
        }
        // The case where this fetch had ended before next could be attached to it.
        if (!chained && ahead->Succeeded())
            PrivStartFetch(next);
        fetched = ahead->fetched;
    } else {
        const SharedPtr<ProgressUpdater> updater(new ProgressUpdater(totalBytes, doneBytes, row.size, model));
        fetched = Fetch(url, updater);
        // The connection's worker reports the last bytes after the response
        // has ended; counted after the next file's, they would move it back.
        updater->Retire();
        if (fetched.completed && fetched.status == 200)
            PrivStartFetch(next);
    }
    if (!fetched.completed) {
        HV_LOG_ERROR << "Failed to download file: " << url;
        return false;
    }
    if (fetched.status != 200) {
        HV_LOG_ERROR << "Got unexpected status code from patch server " << fetched.status;
        return false;
    }
    if (!File::CreateDirectory(target, true)) {
        HV_LOG_ERROR << "Failed to create directory " << target << " while patching";
        return false;
    }
    const String compressed = target + ".z";
    const String temporary = target + "_tmp";
    // Recorded before it is written, so the name is known even if a later step fails and the
    // temporary stays.
    Record(temporary);
    // Inflated straight from the body, digested on the way: the file is
    // written once and never read back. The list's size is that of the
    // inflated file: more is never written.
    const auto& body = fetched.response->GetBody();
    hv::common::MD5 md5;
    uint64_t inflated = 0;
    if (!hv::compression::InflateToFile(body.Data(), body.Count(), temporary, row.size, &md5, inflated)) {
        HV_LOG_ERROR << "Could not uncompress downloaded file " << compressed << " to file " << temporary;
        // What came stays beside it for a look.
        Record(compressed);
        if (!File::WriteTemporary(compressed, body.Data(), body.Count()))
            HV_LOG_ERROR << "Failed to write " << compressed;
        return false;
    }
    // A stream can inflate without error and still be short: 990 bytes where the list says 1000
    // are refused here, before the digest is compared.
    if (inflated != row.size) {
        HV_LOG_ERROR << "Size of downloaded file differs from downloaded filelist " << target;
        return false;
    }
    char hex[hv::common::MD5::kHexDigestSize];
    md5.GetHexDigest(hex);
    // On a mismatch the target is left untouched, since only the temporary has been written so
    // far.
    if (!SameDigest(String(hex), row.md5)) {
        HV_LOG_ERROR << "MD5 of downloaded file differs from downloaded filelist";
        return false;
    }
    File::CreateDirectory(target, true);
    HV_LOG_DEBUG << "downloaded " << target;
    // The mode is set before the file takes its place, so a program never
    // shows up without it.
    if (IsLauncherExecutable(target)) {
        // A failure is logged and the file is still installed.
        if (::chmod(File::NativePath(temporary).c_str(), 0755) != 0)
            HV_LOG_ERROR << "Failed to set executable flag, file='" << target << "'";
        // Comes after chmod, because setting mode 0755 would clear the set-user-ID bit again.
        if (target.EndsWith(String("relaunchTool")) && !File::SetSetUid(temporary))
            HV_LOG_ERROR << "Failed to set +s, file='" << target << "'";
    }
    batch.Add(temporary, target);
    return true;
}

// Runs on the committer thread or on the run's own, never on both at once, since each caller joins
// the previous commit first. That is also what lets it append to the model's lingering files
// without a lock.
bool PatchDownloader::PrivCommitBatch(hv::common::CommitBatch& batch, const SharedPtr<PatchModel>& model)
{
    if (batch.IsEmpty())
        return true;
    HybridArray<bool> placed;
    const uint32_t count = batch.Count();
    // Copied before Commit, so the loop below does not depend on what Commit leaves in the batch.
    HybridArray<hv::common::CommitBatch::Entry> entries;
    for (uint32_t i = 0; i < count; ++i)
        entries.Add(batch.At(i));
    // False means the batch as a whole failed. True still leaves single files to look at in
    // placed.
    if (!batch.Commit(placed)) {
        HV_LOG_ERROR << "Could not write downloaded files to disk";
        return false;
    }
    bool all = true;
    for (uint32_t i = 0; i < count; ++i) {
        const String& temporary = entries[i].temporary;
        const String& target = entries[i].target;
        if (placed[i]) {
            Record(target);
            continue;
        }
        const String old = target + "_old";
        // For a file that could not be replaced directly: "a.dat" is moved to "a.dat_old" and the
        // new file takes the free name. The old copy then counts as lingering, to be deleted at
        // the start of a later run.
        const bool movedAside = File::Move(target, old, true);
        Record(old);
        const bool replaced = movedAside && File::CommitReplacing(temporary, target);
        Record(target);
        if (!replaced) {
            HV_LOG_ERROR << "Could not replace old file with new file " << target;
            all = false;
            // One file that fails does not stop the others; the result only becomes false.
            continue;
        }
        model->lingeringFiles.Add(old);
    }
    return all;
}

// Both paths must end with '/', as names are appended directly; the recursive call adds it. After
// a failure, files already moved stay in the live folder. A later run to the same version finds
// those current by digest and the rest complete in the download folder.
bool PatchDownloader::PrivMoveDirectory(const String& source, const String& destination,
                                        HybridArray<String>& lingering)
{
    HybridArray<File::DirEntry> entries;
    if (!File::ListDirectory(source, entries)) {
        HV_LOG_ERROR << "CopyDirectory failed: could not list contents of dir " << source;
        return false;
    }
    File::CreateDirectory(destination);
    for (uint32_t i = 0; i < entries.Count(); ++i) {
        const File::DirEntry& entry = entries[i];
        const String from = source + entry.name;
        const String to = destination + entry.name;
        if (entry.isLink) {
            // Downloads never make links; one here came from elsewhere.
            HV_LOG_ERROR << "Refusing to move link '" << from << "' into the live folder.";
            return false;
        }
        if (entry.isDirectory) {
            File::CreateDirectory(to);
            if (!PrivMoveDirectory(from + "/", to + "/", lingering))
                return false;
            continue;
        }
        // The direct replacement is the normal case; moving the current file aside below is the
        // second attempt.
        if (File::CommitReplacing(from, to)) {
            Record(to);
            continue;
        }
        const String old = to + "_old";
        if (!File::Move(to, old, true)) {
            HV_LOG_ERROR << "Could not move current file '" << to << "' to old file '" << old << "'.";
            return false;
        }
        Record(old);
        // Listed before the second attempt, so the moved file is not forgotten if that attempt
        // fails.
        lingering.Add(old);
        if (!File::CommitReplacing(from, to)) {
            HV_LOG_ERROR << "Could not replace old file '" << to << "' with new file '" << from << "'.";
            return false;
        }
        Record(to);
    }
    // Reached only when everything inside has been moved, so the folder is empty by now.
    File::DeleteDirectory(source);
    return true;
}

// Writes one full path a line, the form PrivRemoveOldFiles reads back. With nothing to add it
// returns early and leaves a list that may still be on disk as it is.
void PatchDownloader::PrivWriteLingeringFiles(const SharedPtr<PatchModel>& model, const HybridArray<String>& kept)
{
    const String path = m_liveFolder + kLingeringFiles;
    if (model->lingeringFiles.Count() == 0 && kept.Count() == 0) {
        HV_LOG_INFO << "No lingering files. Skipping creation of lingering files file";
        return;
    }
    HV_LOG_INFO << "Creating lingering files file";
    // A list that may have survived this run's start is merged, not lost.
    std::vector<std::string> lines;
    // The result is ignored because a missing list simply gives no lines. A path in both the
    // surviving list and kept is written twice, which costs one log line when the second finds the
    // file gone.
    ReadLines(path, lines);
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    for (uint32_t i = 0; i < kept.Count(); ++i)
        text += kept[i].ToStdString() + "\n";
    for (uint32_t i = 0; i < model->lingeringFiles.Count(); ++i) {
        HV_LOG_DEBUG << "Lingering file:" << model->lingeringFiles[i];
        text += model->lingeringFiles[i].ToStdString() + "\n";
    }
    // Written under a name of its own first, so a failed write does not leave a half-written list
    // in place of the old one.
    if (!File::WriteReplacing(path, path + ".tmp", text.data(), text.size()))
        HV_LOG_ERROR << "Failed to create lingering files file";
    else
        Record(path);
}

} // namespace launcher::controllers
