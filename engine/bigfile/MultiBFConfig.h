#pragma once
// The multi-big-file configuration text: which big-file containers and
// folders make up the file system, each mounted at a path of one tree with
// the file-name patterns it contributes, and named text variables.
//
//   ; comment
//   set DATA = content
//   //...      //DATA/main.bf  <*>
//   //sound/   //loose         <*.wav *.ogg>
//
// Sources are read-only and lie below the configuration's own folder: an
// absolute source (a drive, a leading slash), a network path or a ".."
// component is refused as an error of its line, so that a configuration
// never reaches outside the data it came with.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace big {

enum MountKind : uint32_t { kMountFolder = 0, kMountBigFile = 1 };

struct MountRecord {
    std::string mountPath;  // begins and ends with "/"
    std::vector<std::string> components;
    std::string sourcePath;  // base path + configuration folder + the source, "/" separators
    std::vector<std::string> patterns;  // lower case
    uint32_t kind = kMountFolder;
    bool subDirs = false;
};

class MultiBFConfigParser {
public:
    static constexpr size_t kLineBuffer = 1024;

    explicit MultiBFConfigParser(std::string fileName);
    virtual ~MultiBFConfigParser();

    // Reads SYS_GetBasePath() + the file name; answers the number of errors.
    virtual int Parse();
    // The same over text at hand (the file's bytes).
    int ParseText(const std::string& text);

    std::string GetValue(const std::string& name) const;
    std::string DebugOut() const;

    const std::string& FileName() const { return fileName_; }
    const std::vector<MountRecord>& Mounts() const { return mounts_; }
    const std::map<std::string, std::string>& Variables() const { return variables_; }
    int Errors() const { return errors_; }
    int Lines() const { return lines_; }
    // The diagnostic lines, "<file>(<line>) : error : <message>".
    const std::vector<std::string>& Messages() const { return messages_; }

private:
    void ParseLine(const char* line);
    void ParseMount(const std::vector<std::string>& words);
    void Error(const std::string& message);
    // False (and reported) for a source that reaches outside the data.
    bool CompleteSource(std::string& source);

    std::string fileName_;
    std::string folder_;
    std::map<std::string, std::string> variables_;
    std::vector<MountRecord> mounts_;
    int lines_ = 0;
    int errors_ = 0;
    std::vector<std::string> messages_;
};

}  // namespace big
