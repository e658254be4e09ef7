#pragma once
// What the local online service knows: files of its data folders (the
// first folder that holds a name wins, so a test's own folder overrides the
// defaults), the accounts, the banned game versions, the web-service routes,
// and the state it builds while running: signed-in sessions and the online
// savegame storage.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace onlineservice {

struct Account {
    std::string name;
    std::string password;
    uint32_t id = 0;
    // "active", "banned" or "suspended" (temporarily banned).
    std::string state;
};

// One line of routes.txt: a web-service method answered from a file.
struct Route {
    std::string method;
    std::string path;
    std::string file;
    std::string contentType;
    int status = 200;
    bool needsToken = false;
};

// The rewards programme: the games a user can have rewards of, and the
// rewards of each game on its platform, from shop.txt.
struct ShopGame {
    std::string code;
    std::string platform;
    bool owned = false;
    std::string name;
    std::string packShot;  // content file, may be empty
};

struct ShopReward {
    std::string game;
    std::string platform;
    std::string code;
    uint32_t price = 0;
    std::string download;  // content file, empty when nothing is downloaded
    std::string image;     // content file, may be empty
    std::string name;
    std::string description;
};

struct StoredObject {
    std::string bytes;
    std::string md5;
    uint64_t modified = 0;  // seconds since 1970
};

class ServiceData {
public:
    explicit ServiceData(std::vector<std::string> folders);

    // "host:port" of the web services; patch files name it "{service}", so
    // that a product's feeds and pages can point at this run's port.
    std::string webHost;
    // "host:port" of the plain http listener, "{pages}" in patch files: the
    // web pages the launcher shows in its own web views (a survey), which
    // trust only the system's authorities, not this run's.
    std::string pageHost;

    // Path of a data file, empty when no folder has it. Names with ".."
    // segments are refused.
    std::string Find(const std::string& name) const;
    std::optional<std::string> Read(const std::string& name) const;
    // The same for a folder.
    std::string FindFolder(const std::string& name) const;

    std::optional<Account> FindAccount(const std::string& name) const;
    // A new active account; false when the name is taken.
    bool AddAccount(const std::string& name, const std::string& password, const std::string& email);
    bool HasEmail(const std::string& email) const;
    bool IsVersionBanned(uint32_t productId, const std::string& version) const;
    // The profile fields of an account ("Quote", "Avatar"), by field name.
    std::map<std::string, std::string> ProfileFields(const std::string& name) const;
    void SetProfileField(const std::string& name, const std::string& field, const std::string& value);
    const Route* FindRoute(const std::string& method, const std::string& path) const;

    const std::vector<ShopGame>& ShopGames() const { return m_shopGames; }
    std::vector<ShopReward> ShopRewards(const std::string& game, const std::string& platform) const;
    uint32_t Balance(const std::string& user) const;
    bool Owns(const std::string& user, const ShopReward& reward) const;
    enum class Purchase { kBought, kAlreadyBought, kInsufficientUnits, kNoSuchReward };
    // Takes the price from the user's units; the balance after it either way.
    Purchase Buy(const std::string& user, const std::string& game, const std::string& platform,
                 const std::string& code, uint32_t& balance);

    // Sessions: a token for each sign-in.
    std::string OpenSession(const Account& account);
    std::optional<Account> FindSession(const std::string& token) const;
    void CloseSession(const std::string& token);

    // The online savegame storage, keyed by path.
    void Store(const std::string& key, std::string bytes);
    std::optional<StoredObject> Fetch(const std::string& key) const;
    bool Remove(const std::string& key);
    std::vector<std::pair<std::string, StoredObject>> List(const std::string& prefix) const;

private:
    void LoadTables();

    std::vector<std::string> m_folders;
    std::vector<Account> m_accounts;  // under m_lock once serving
    std::vector<std::string> m_emails;
    std::vector<std::pair<uint32_t, std::string>> m_bannedVersions;
    std::vector<Route> m_routes;
    std::map<std::string, std::map<std::string, std::string>> m_profileFields;  // under m_lock

    std::vector<ShopGame> m_shopGames;
    std::vector<ShopReward> m_shopRewards;
    std::map<std::string, uint32_t> m_startBalance;
    uint32_t m_defaultBalance = 250;

    mutable std::mutex m_lock;
    std::map<std::string, uint32_t> m_spent;  // under m_lock
    std::map<std::string, std::vector<std::string>> m_bought;  // user -> "game/platform/code", under m_lock
    std::map<std::string, Account> m_sessions;
    std::map<std::string, StoredObject> m_storage;
    uint64_t m_tokenCounter = 0;
};

// Text lines without comments ("#" to the end) and blank lines, cut into
// words at blanks.
std::vector<std::vector<std::string>> ReadTable(const std::string& text);
std::string Md5Hex(const std::string& bytes);

} // namespace onlineservice
