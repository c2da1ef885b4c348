#include "receiver/options.h"

#include <arpa/inet.h>

#include <charconv>
#include <filesystem>

#include "receiver/http_server.h"
#include "reporting/report_format.h"

namespace verlisk::receiver {

std::string Usage() {
    const auto port = std::to_string(report_format::kDefaultPort);
    const std::string token(report_format::kAcceptanceToken);
    return std::string(R"(Usage: verlisk-receiver [--listen HOST:PORT] [--db DATABASE] [--fsync]
                        [--trust-proxy ADDRESS]... [--pilot-download FILE]
       verlisk-receiver [--db DATABASE] remove ID --reason TEXT
       verlisk-receiver [--db DATABASE] restore ID

Receives Verlisk's fuel reports on POST )" +
                       std::string(report_format::kPath) + R"(, stores them and serves the
stored flights at / (a page with a chart), /reports.csv and /reports.json.

  --listen HOST:PORT  where to listen (default 127.0.0.1:)" +
                       port + R"(; port 0 picks a free
                      port, [::1]:)" +
                       port + R"( for IPv6)
  --db DATABASE       a SQLite file (default reports.sqlite in the working folder),
                      or postgresql://USER:PASSWORD@HOST/DATABASE (postgres:// too)
                      for a PostgreSQL database that several receivers may share
  --fsync             SQLite: flush every report to the disk before answering, so
                      that it survives a power cut, not only a crash (slower)
  --trust-proxy ADDRESS
                      a reverse proxy in front of the receiver (repeatable): for its
                      connections the client is the right-most address in
                      X-Forwarded-For that is not such a proxy, for the log, the
                      stored sender and the per-address limit
  --pilot-download FILE
                      serve FILE (the zip tools/package makes) at /download/ and
                      its name, with a "Download Verlisk for pilots" link on the page
  --help              this text

  remove ID --reason TEXT
                      take report ID off the page, the chart and the exports (a
                      bogus one), keeping it aside with the reason; then exit
  restore ID          bring a removed report back; then exit

A report with the same non-empty client identifier, aircraft, ZFW and MTANK as one
stored less than )") +
           std::to_string(kRepeatWindowMs / 60000) +
           R"( minutes before it is the same flight sent again (the pilot's
retry after no answer): it is answered )" +
           token + R"( and counted on the first, not stored.

The schema is created on the first start; a database not reachable yet, or gone
away, is tried again in the background while reports, the page and the exports are
answered 503. A report is answered )" +
           token + R"( only once it is committed. SIGTERM or
SIGINT stops the receiver after the requests in flight (within )" +
           std::to_string(kStopTime.count()) + " s).\n\nLimits: the head of a request within " +
           std::to_string(kHeadTime.count()) +
           " s of the connection or the\nprevious answer, its body within " +
           std::to_string(kBodyTime.count()) + " s after (408);\na head of " +
           std::to_string(kMaxHeadBytes / 1024) + " KiB and " + std::to_string(kMaxHeadFields) +
           " fields (431); a keep-alive connection idle for " + std::to_string(kIdleTime.count()) +
           " s is\nclosed; " + std::to_string(kMaxConnections) + " connections in all and " +
           std::to_string(kMaxPerAddress) +
           " from one address (more are closed at once);\nan answer not read within " +
           std::to_string(kWriteTime.count()) + " s ends its connection.\n" +
           "Refused: " + "an aircraft title over " + std::to_string(kMaxTitleBytes) +
           " bytes, a client identifier over " + std::to_string(kMaxClientIdBytes) +
           ",\na PPH not above 0 or over " + std::to_string(static_cast<int>(kMaxPph)) +
           " lb/h, a ZFW or MTANK below 0 or over " + std::to_string(kMaxWeight) +
           " lb,\na body over " + std::to_string(kMaxBodyBytes / 1024) + " KiB.\n";
}

OptionsOutcome ParseOptions(const std::vector<std::string>& args) {
    OptionsOutcome out;
    Options& o = out.options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i], value;
        const auto eq = name.find('=');
        const bool inlineValue = name.starts_with("--") && eq != std::string::npos;
        if (inlineValue) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const auto takeValue = [&] {
            if (inlineValue) return true;
            if (i + 1 >= args.size()) return false;
            value = args[++i];
            return true;
        };
        if (name == "--help" || name == "-h") {
            o.help = true;
        } else if (name == "--fsync" && !inlineValue) {
            o.store.fsync = true;
        } else if (name == "--trust-proxy" && takeValue()) {
            in6_addr any;
            if (inet_pton(AF_INET, value.c_str(), &any) != 1 &&
                inet_pton(AF_INET6, value.c_str(), &any) != 1) {
                out.error = "--trust-proxy needs an IP address, e.g. 127.0.0.1";
                return out;
            }
            o.trustedProxies.push_back(value);
        } else if (name == "--pilot-download" && takeValue()) {
            const auto file = std::filesystem::path(value).filename().string();
            if (file.empty() ||
                file.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN"
                                       "OPQRSTUVWXYZ0123456789._-") != std::string::npos) {
                out.error =
                    "--pilot-download needs a file whose name has only letters, digits, "
                    "'.', '-' and '_', e.g. Verlisk-2.0.27-win64.zip";
                return out;
            }
            o.pilotDownload = value;
        } else if ((name == "remove" || name == "restore") && o.command.empty() && takeValue()) {
            o.command = name;
            const char* end = value.data() + value.size();
            if (std::from_chars(value.data(), end, o.reportId).ptr != end || o.reportId <= 0) {
                out.error = name + " needs a report's id (a number from the exports), not " + value;
                return out;
            }
        } else if (name == "--reason" && takeValue() && !value.empty()) {
            o.reason = value;
        } else if (name == "--db" && takeValue() && !value.empty()) {
            o.store.db = value;
        } else if (name == "--listen" && takeValue()) {
            const auto colon = value.rfind(':');
            int port = -1;
            const char* end = value.data() + value.size();
            if (colon == std::string::npos ||
                std::from_chars(value.data() + colon + 1, end, port).ptr != end || port < 0 ||
                port > 65535) {
                out.error = "--listen needs HOST:PORT, e.g. 127.0.0.1:" +
                            std::to_string(report_format::kDefaultPort);
                return out;
            }
            o.host = value.substr(0, colon);
            if (o.host.size() > 1 && o.host.front() == '[' && o.host.back() == ']') {
                o.host = o.host.substr(1, o.host.size() - 2);
            }
            o.port = port;
        } else {
            out.error = "unknown option or missing value: " + args[i];
            return out;
        }
    }
    if ((o.command == "remove") != !o.reason.empty()) {
        out.error = o.reason.empty() ? "remove needs --reason TEXT: why the report goes"
                                     : "--reason goes with remove ID";
    }
    return out;
}

std::string DownloadPath(const std::string& file) {
    return "/download/" + std::filesystem::path(file).filename().string();
}

std::string DatabaseText(const StoreOptions& store) {
    if (!IsPostgresUrl(store.db)) return std::filesystem::absolute(store.db).string();
    const auto scheme = store.db.find("://") + 3;
    const auto at = store.db.find('@', scheme);
    return at == std::string::npos ? store.db
                                   : store.db.substr(0, scheme) + store.db.substr(at + 1);
}

}  // namespace verlisk::receiver
