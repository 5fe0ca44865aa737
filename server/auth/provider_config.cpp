/*
 * Reads the JSON file that describes the outside sign-in providers and turns it into a checked
 * ProvidersConfig, then answers questions about the result: who is admitted, which URLs are
 * acceptable, which issuer an identity belongs to. readProvidersFile() loads the text through
 * readPrivateFile() and hands it to parseProvidersConfig(), which runs readProvider() on each list
 * entry; client secrets come from separate files read by the same private-file routine. The first
 * problem throws std::runtime_error, so a caller gets a complete configuration or none.
 * isAdmitted() relies on the lower-casing done while parsing, so the two must change together.
 */
#include "server/auth/provider_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>

#include "model/json/json.h"
#include "server/http/guards.h"
#include "server/http/json_io.h"

namespace kiv::server {

namespace {

// 65536 bytes, for the providers file and for each secret file, counted before trailing white
// space is trimmed.
constexpr std::size_t kMaxFileBytes = 64u << 10;

// Closes the descriptor on each way out of readPrivateFile(), including its throws. A copy would
// close the same number twice, so keep the one instance where it was opened.
struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Being [[noreturn]], it lets callers use a pointer or value right after the check that calls it,
// with no else branch.
[[noreturn]] void refuse(const std::string& message) {
    throw std::runtime_error("providers file: " + message);
}

// Reads a text member as UTF-8. With `required` false, an absent member and an empty text both
// come back as an empty string; a caller that must tell them apart asks contains() first and then
// passes true.
std::string member(const json::Object& o, std::u16string_view key, const std::string& where,
                   bool required) {
    const json::Value* v = o.find(key);
    if (!v) {
        if (required) refuse(where + ": \"" + utf8(key) + "\" is required");
        return {};
    }
    if (!v->isString()) refuse(where + ": \"" + utf8(key) + "\" must be a text");
    std::string out = utf8(v->asString());
    if (required && out.empty()) refuse(where + ": \"" + utf8(key) + "\" must not be empty");
    return out;
}

// Refusing unknown names turns a misspelling into an error at load. A rule typed as
// "allowedDomain" would otherwise be skipped, and the provider would admit anyone.
void checkKeys(const json::Object& o, std::initializer_list<std::u16string_view> allowed,
               const std::string& where) {
    for (const auto& [key, value] : o) {
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
            refuse(where + ": unknown member \"" + utf8(key) + "\"");
    }
}

std::string providerUrl(const json::Object& o, std::u16string_view key, const std::string& where) {
    std::string url = member(o, key, where, true);
    while (url.size() > 1 && url.back() == '/' && key == u"issuer") url.pop_back();
    if (!isAcceptableProviderUrl(url))
        refuse(where + ": \"" + utf8(key) +
               "\" must be an https address (http only on a loopback host), without user info "
               "or fragment: " +
               url);
    return url;
}

// Changes A-Z alone, independent of the locale; the bytes of non-ASCII UTF-8 letters stay as they
// are, so such letters still compare case-sensitively.
std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A domain as it follows the "@" of an address: dot-separated labels of letters, digits and '-'
// (non-ASCII letters too), no wildcards.
bool validDomain(const std::string& domain) {
    // With a leading and a trailing dot refused here, the loop only has to catch an empty label in
    // the middle, as in "a..b".
    if (domain.empty() || domain.size() > 253 || domain.front() == '.' || domain.back() == '.')
        return false;
    std::size_t label = 0;
    for (unsigned char c : domain) {
        if (c == '.') {
            if (label == 0) return false;
            label = 0;
            continue;
        }
        // Capitals fail this test, so the caller must lower-case first. Lengths are counted in
        // bytes: a two-byte UTF-8 letter uses two of a label's 63.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c >= 0x80;
        if (!ok || ++label > 63) return false;
    }
    return true;
}

bool validEmail(const std::string& email) {
    // Splitting at the last "@" and refusing another one before it leaves exactly one in an
    // accepted address. isAdmitted() also splits at the last one, so both see the same domain.
    const auto at = email.rfind('@');
    if (at == std::string::npos || at == 0 || email.size() > 320) return false;
    for (unsigned char c : email.substr(0, at))
        if (c <= 0x20 || c == 0x7F || c == '@') return false;
    return validDomain(email.substr(at + 1));
}

// Subjects are opaque: spaces and capitals are allowed and kept, and the length is counted in
// bytes.
bool validSubject(const std::string& subject) {
    if (subject.empty() || subject.size() > 255) return false;
    for (unsigned char c : subject)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

// An allow-list: absent is no rule; present, it must name someone (an empty list would lock
// everyone out, which is rather a mistake than a wish).
std::vector<std::string> allowList(const json::Object& o, std::u16string_view key,
                                   const std::string& where, bool (*valid)(const std::string&),
                                   bool lowerCase, const char* example) {
    std::vector<std::string> out;
    const json::Value* list = o.find(key);
    if (!list) return out;
    const std::string name = "\"" + utf8(key) + "\"";
    if (!list->isArray()) refuse(where + ": " + name + " must be a list of texts");
    if (list->asArray().empty())
        refuse(where + ": " + name + " must name at least one entry; leave it out to admit anyone");
    for (std::size_t i = 0; i < list->asArray().size(); ++i) {
        const json::Value& v = list->asArray()[i];
        const std::string at = where + ": " + name + "[" + std::to_string(i) + "]";
        if (!v.isString()) refuse(at + " must be a text");
        std::string entry = utf8(v.asString());
        // Lower-casing must precede valid(), since validDomain() refuses capitals. The error
        // message still quotes the entry as the file has it.
        if (lowerCase) entry = lowerAscii(entry);
        if (!valid(entry)) refuse(at + " must be " + example + ": " + utf8(v.asString()));
        out.push_back(std::move(entry));
    }
    return out;
}

bool validId(const std::string& id) {
    if (id.empty() || id.size() > 40) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        // '-' and '_' are allowed from the second character on: "my-idp" passes, "-idp" does not.
        // The id becomes a path segment of the callback address, hence the narrow alphabet.
        if (!alnum && (i == 0 || (c != '-' && c != '_'))) return false;
    }
    return true;
}

// Absolute paths stay as they are; a relative one is joined to `baseDir`, so "secret.txt" with
// "/etc/kiv" gives "/etc/kiv/secret.txt". With an empty `baseDir` it stays relative to the working
// directory.
std::string resolve(const std::string& path, const std::string& baseDir) {
    if (path.empty() || path.front() == '/' || baseDir.empty()) return path;
    return baseDir + "/" + path;
}

// Checks one entry of the list. The id is read early because the secret's error messages name it,
// and the kind comes before the members whose meaning or permission depends on it: endpoints,
// default scopes and the field names.
OutsideProvider readProvider(const json::Value& value, std::size_t index,
                             const std::string& baseDir) {
    const std::string where = "providers[" + std::to_string(index) + "]";
    if (!value.isObject()) refuse(where + " must be an object");
    const json::Object& o = value.asObject();
    checkKeys(o,
              {u"id", u"kind", u"displayName", u"issuer", u"authorizationEndpoint",
               u"tokenEndpoint", u"userInfoEndpoint", u"clientId", u"clientSecretFile", u"scopes",
               u"subjectField", u"emailField", u"emailVerifiedField", u"nameField",
               u"allowedEmails", u"allowedDomains", u"allowedSubjects"},
              where);
    OutsideProvider p;
    p.id = member(o, u"id", where, true);
    if (!validId(p.id))
        refuse(where +
               ": \"id\" must be 1 to 40 of a-z, 0-9, '-' and '_', starting with a letter "
               "or digit: " +
               p.id);
    if (p.id == "local") refuse(where + ": the id \"local\" is the built-in provider's");
    const std::string kind = member(o, u"kind", where, true);
    if (kind == "oidc") {
        p.kind = ProviderKind::Oidc;
        p.issuer = providerUrl(o, u"issuer", where);
        for (auto key : {u"authorizationEndpoint", u"tokenEndpoint", u"userInfoEndpoint"})
            if (o.contains(key))
                refuse(where + R"(: ")" + utf8(key) +
                       R"(" comes from the issuer's discovery document for kind "oidc")");
    } else if (kind == "oauth2") {
        p.kind = ProviderKind::OAuth2;
        // Optional for this kind; when it is absent, identityIssuerOf() derives a value from the
        // user-info endpoint instead.
        if (o.contains(u"issuer")) p.issuer = providerUrl(o, u"issuer", where);
        p.authorizationEndpoint = providerUrl(o, u"authorizationEndpoint", where);
        p.tokenEndpoint = providerUrl(o, u"tokenEndpoint", where);
        p.userInfoEndpoint = providerUrl(o, u"userInfoEndpoint", where);
    } else {
        refuse(where + R"(: "kind" must be "oidc" or "oauth2")");
    }
    if (o.contains(u"displayName")) p.displayName = member(o, u"displayName", where, true);
    p.clientId = member(o, u"clientId", where, true);
    // Without this member `clientSecret` is left untouched. readPrivateFile() has already trimmed
    // the end, so a final newline left by an editor does no harm, while a line break inside the
    // secret is refused.
    if (o.contains(u"clientSecretFile")) {
        const std::string what = "the client secret file of \"" + p.id + "\"";
        p.clientSecret =
            readPrivateFile(resolve(member(o, u"clientSecretFile", where, true), baseDir), what);
        for (unsigned char c : p.clientSecret)
            if (c < 0x20 || c == 0x7F) refuse(what + " holds control characters or several lines");
    }
    // A list that is present replaces the defaults entirely, even when empty. An OAuth 2 provider
    // gets no defaults here.
    if (const json::Value* scopes = o.find(u"scopes")) {
        if (!scopes->isArray()) refuse(where + ": \"scopes\" must be a list of texts");
        for (const json::Value& s : scopes->asArray()) {
            if (!s.isString() || s.asString().empty() ||
                s.asString().find_first_of(u" \t\r\n\"") != std::u16string::npos)
                refuse(where + ": \"scopes\" must be a list of single words");
            p.scopes.push_back(utf8(s.asString()));
        }
    } else if (p.kind == ProviderKind::Oidc) {
        p.scopes = {"openid", "email", "profile"};
    }
    // OpenID Connect needs this scope for an ID token to be issued, so it is put in front when the
    // file omits it: ["email"] becomes ["openid", "email"], and [] becomes ["openid"].
    if (p.kind == ProviderKind::Oidc &&
        std::find(p.scopes.begin(), p.scopes.end(), "openid") == p.scopes.end())
        p.scopes.insert(p.scopes.begin(), "openid");
    // Each pair ties a member name to the place in `p` it fills. An absent member leaves the
    // field's preset value, while a present one must not be empty.
    for (auto [key, field] :
         {std::pair{u"subjectField", &p.subjectField}, std::pair{u"emailField", &p.emailField},
          std::pair{u"emailVerifiedField", &p.emailVerifiedField},
          std::pair{u"nameField", &p.nameField}}) {
        if (!o.contains(key)) continue;
        if (p.kind != ProviderKind::OAuth2)
            refuse(where + R"(: ")" + utf8(key) + R"(" is for kind "oauth2")");
        *field = member(o, key, where, true);
    }
    p.allowedEmails = allowList(o, u"allowedEmails", where, validEmail, true,
                                "an e-mail address such as ann@example.org");
    p.allowedDomains = allowList(o, u"allowedDomains", where, validDomain, true,
                                 "a domain such as example.org (without \"@\" or wildcards)");
    // Subjects are not lower-cased: isAdmitted() compares them byte for byte, and two that differ
    // only in case may be different people.
    p.allowedSubjects = allowList(o, u"allowedSubjects", where, validSubject, false,
                                  "a subject of 1 to 255 characters without control characters");
    return p;
}

}  // namespace

// The pointer leads into `providers` and is valid only while that vector is neither changed nor
// destroyed. Ids are compared exactly; an unknown one gives nullptr.
const OutsideProvider* ProvidersConfig::find(std::string_view id) const {
    for (const OutsideProvider& p : providers)
        if (p.id == id) return &p;
    return nullptr;
}

std::string identityIssuerOf(const OutsideProvider& provider) {
    if (!provider.issuer.empty()) return provider.issuer;
    auto origin = originOfUrl(provider.userInfoEndpoint);
    return origin ? origin->origin : provider.userInfoEndpoint;
}

// With no lists, anyone is admitted. Otherwise one match in any list is enough; the lists do not
// narrow each other. A listed subject needs no e-mail address at all.
bool isAdmitted(const OutsideProvider& provider, const std::string& subject,
                const std::optional<std::string>& email, bool emailVerified) {
    if (provider.allowedEmails.empty() && provider.allowedDomains.empty() &&
        provider.allowedSubjects.empty())
        return true;
    auto listed = [](const std::vector<std::string>& list, const std::string& value) {
        return std::find(list.begin(), list.end(), value) != list.end();
    };
    if (listed(provider.allowedSubjects, subject)) return true;
    // An address the provider has not verified could be anyone's: it proves nothing.
    if (!email || !emailVerified) return false;
    const std::string address = lowerAscii(*email);
    const auto at = address.rfind('@');
    return listed(provider.allowedEmails, address) ||
           (at != std::string::npos && listed(provider.allowedDomains, address.substr(at + 1)));
}

bool isAcceptableProviderUrl(const std::string& url) {
    auto origin = originOfUrl(url);
    if (!origin || url.find('#') != std::string::npos) return false;
    if (origin->origin.rfind("https://", 0) == 0) return true;
    return isLoopbackHost(origin->host);
}

bool isAcceptableEndpointOf(const std::string& issuer, const std::string& url) {
    if (!isAcceptableProviderUrl(url)) return false;
    // A TLS-protected issuer whose token or keys travel in clear text is no better than plain
    // http: whoever sits on the path reads the codes and tokens or swaps the keys.
    const auto issuerOrigin = originOfUrl(issuer);
    // An issuer that is empty or cannot be parsed counts as secure, so its endpoints must use
    // https. Only an explicit http issuer may have http endpoints, and those must still be on a
    // loopback host.
    const bool secureIssuer = !issuerOrigin || issuerOrigin->origin.rfind("http://", 0) != 0;
    // The dereference relies on isAcceptableProviderUrl() above having already parsed the same
    // `url`.
    return !secureIssuer || originOfUrl(url)->origin.rfind("https://", 0) == 0;
}

std::string readPrivateFile(const std::string& path, const std::string& what) {
    const FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0)
        throw std::runtime_error("cannot read " + what + " " + path + ": " + std::strerror(errno));
    struct stat info {};
    // Asks about the open descriptor, not the path, so the type and mode checked belong to the
    // very file that is read, even if the path is replaced meanwhile.
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
        throw std::runtime_error(what + " " + path + " is not a regular file");
    // Any permission bit for group or others is refused: 0600 and 0400 pass, 0640 leaves 040 under
    // the mask and throws.
    if ((info.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        throw std::runtime_error(what + " " + path + " is accessible by group or others (mode " +
                                 mode + "); make it private with: chmod 600 " + path);
    }
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw std::runtime_error("cannot read " + what + " " + path + ": " +
                                     std::strerror(errno));
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
        // Checked after each block, so an oversized file is abandoned at most one buffer past the
        // limit instead of being loaded whole.
        if (content.size() > kMaxFileBytes)
            throw std::runtime_error(what + " " + path + " is larger than 64 KiB");
    }
    // Only the end is trimmed; leading white space stays part of the content. A file of nothing
    // but white space ends up empty and is refused below.
    while (!content.empty() && std::strchr(" \t\r\n\f\v", content.back()) != nullptr)
        content.pop_back();
    if (content.empty()) throw std::runtime_error(what + " " + path + " is empty");
    return content;
}

ProvidersConfig parseProvidersConfig(std::string_view text, const std::string& baseDir) {
    json::Value doc;
    try {
        doc = json::parse(text);
    } catch (const json::ParseError& e) {
        refuse(std::string("not JSON: ") + e.what() + " at byte " + std::to_string(e.position()));
    }
    if (!doc.isObject()) refuse("must be a JSON object");
    // `o` and the pointers found through it refer into `doc`, which must stay alive and unchanged
    // until the function returns.
    const json::Object& o = doc.asObject();
    checkKeys(o, {u"publicUrl", u"linkVerifiedEmail", u"providers"}, "the file");
    ProvidersConfig config;
    config.publicUrl = member(o, u"publicUrl", "the file", false);
    while (!config.publicUrl.empty() && config.publicUrl.back() == '/') config.publicUrl.pop_back();
    if (!config.publicUrl.empty()) {
        auto origin = originOfUrl(config.publicUrl);
        if (!origin || origin->origin != config.publicUrl ||
            (config.publicUrl.rfind("https://", 0) != 0 && !isLoopbackHost(origin->host)))
            refuse(
                "\"publicUrl\" must be an origin such as https://kiv.example (http only on a "
                "loopback host), without a path: " +
                config.publicUrl);
    }
    if (const json::Value* link = o.find(u"linkVerifiedEmail")) {
        if (!link->isBool()) refuse("\"linkVerifiedEmail\" must be true or false");
        config.linkVerifiedEmail = link->asBool();
    }
    const json::Value* list = o.find(u"providers");
    // The list must be present, but it may be empty, which gives a configuration without outside
    // providers.
    if (!list || !list->isArray()) refuse("\"providers\" must be a list");
    std::set<std::string> ids;
    for (std::size_t i = 0; i < list->asArray().size(); ++i) {
        OutsideProvider p = readProvider(list->asArray()[i], i, baseDir);
        // Ids must be unique because find() returns the first match, so a second entry with the
        // same id could never be reached.
        if (!ids.insert(p.id).second) refuse("the id \"" + p.id + "\" is used twice");
        config.providers.push_back(std::move(p));
    }
    return config;
}

ProvidersConfig readProvidersFile(const std::string& path) {
    const std::string text = readPrivateFile(path, "the providers file");
    const auto slash = path.rfind('/');
    // Relative secret paths are taken from the directory of the providers file, not from where the
    // server was started: "/etc/kiv/providers.json" gives "/etc/kiv", and a bare file name gives
    // ".".
    return parseProvidersConfig(text, slash == std::string::npos ? "." : path.substr(0, slash));
}

}  // namespace kiv::server
