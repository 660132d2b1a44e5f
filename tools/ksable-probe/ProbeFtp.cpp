#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "Probe.h"
#include "controls/MessageBox.h"
#include "foundation/Json.h"
#include "ftp/FtpSession.h"
#include "panel/KMYFILEPANEL.h"
#include "platform/LinuxNetwork.h"

namespace ks::probe {

namespace {

struct TFtpUrl {
    std::string User = "anonymous";
    std::string Password;
    std::string Host;
    int Port = 21;
    std::string Path;
};

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string PercentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// ftp://user:pass@host:port/path, with [::1] for IPv6 hosts.
bool ParseUrl(const std::string& url, TFtpUrl& out) {
    const std::string scheme = "ftp://";
    if (url.rfind(scheme, 0) != 0)
        return false;
    std::string rest = url.substr(scheme.size());
    const std::size_t slash = rest.find('/');
    if (slash != std::string::npos) {
        out.Path = PercentDecoded(rest.substr(slash));
        rest = rest.substr(0, slash);
    }
    const std::size_t at = rest.rfind('@');
    if (at != std::string::npos) {
        const std::string login = rest.substr(0, at);
        const std::size_t colon = login.find(':');
        out.User = PercentDecoded(login.substr(0, colon));
        if (colon != std::string::npos)
            out.Password = PercentDecoded(login.substr(colon + 1));
        rest = rest.substr(at + 1);
    }
    std::string port;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string::npos)
            return false;
        out.Host = rest.substr(1, close - 1);
        if (close + 1 < rest.size() && rest[close + 1] == ':')
            port = rest.substr(close + 2);
    } else {
        const std::size_t colon = rest.rfind(':');
        out.Host = rest.substr(0, colon);
        if (colon != std::string::npos)
            port = rest.substr(colon + 1);
    }
    if (!port.empty()) {
        char* end = nullptr;
        const long value = std::strtol(port.c_str(), &end, 10);
        if (*end != '\0' || value < 1 || value > 65535)
            return false;
        out.Port = static_cast<int>(value);
    }
    return !out.Host.empty();
}

} // namespace

int ProbeFtp(const std::vector<std::string>& args) {
    const char* usage = "ftp URL [--active|--passive] [--timeout S] [--cmd \"MKD x\"]... [--rename OLD NEW]";
    std::string url;
    bool passive = true;
    int timeoutMs = 0;
    std::vector<std::pair<std::string, std::string>> operations;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--active") {
            passive = false;
        } else if (arg == "--passive") {
            passive = true;
        } else if (arg == "--timeout" && i + 1 < args.size()) {
            timeoutMs = static_cast<int>(std::strtod(args[++i].c_str(), nullptr) * 1000);
            if (timeoutMs <= 0)
                return Usage(usage);
        } else if (arg == "--cmd" && i + 1 < args.size()) {
            operations.emplace_back(args[++i], std::string());
        } else if (arg == "--rename" && i + 2 < args.size()) {
            operations.emplace_back("\x01" + args[i + 1], args[i + 2]);
            i += 2;
        } else if (url.empty() && arg.rfind("--", 0) != 0) {
            url = arg;
        } else {
            return Usage(usage);
        }
    }
    TFtpUrl target;
    if (url.empty() || !ParseUrl(url, target))
        return Usage(usage);

    TKLinuxNetwork network;
    TPanelOptions options;
    options.PanelStartupDone = true;
    TKMYFILEPANEL panel(options);
    panel.MakeRemoteSession = [&network] { return std::make_unique<TFtpSession>(network); };
    if (timeoutMs > 0)
        panel.FFtpLimits = TRemoteLimits{timeoutMs, timeoutMs, timeoutMs};
    panel.OnFTPStatus = [](const std::string& line) { TJsonLine().Add("status", line).Print(); };
    panel.OnFTPConnections = [&](TKFtpConnection& connection) {
        connection.DisableFTP = false;
        connection.Host = target.Host;
        connection.Port = target.Port;
        connection.Name = target.User;
        connection.Password = target.Password;
        connection.Passive = passive;
        connection.Folder = target.Path;
    };
    // Nobody answers: a refused login is abandoned, a question gets No, a message is printed.
    std::string failure;
    panel.AskUser = [&failure](const std::string& text, int, int buttons, int) {
        if (buttons == mbOK) {
            failure = text;
            TJsonLine().Add("message", text).Print();
            return mrOk;
        }
        return (buttons & mbAbort) != 0 ? mrAbort : mrNo;
    };
    panel.ConnectFTP();
    if (panel.PanelType() != ptFTP)
        return Fail(failure.empty() ? "no connection" : failure);
    if (!target.Path.empty() && target.Path != "/" && target.Path != panel.FFtpCurrentDir &&
        target.Path != panel.FFtpCurrentDir + "/")
        return Fail("cannot enter " + target.Path);
    int code = 0;
    for (const auto& [first, second] : operations) {
        if (panel.PanelType() != ptFTP)
            return Fail(failure.empty() ? "connection lost" : failure);
        if (!first.empty() && first.front() == '\x01') {
            const bool renamed = panel.FtpRename(first.substr(1), second);
            TJsonLine().Add("rename", first.substr(1)).Add("to", second).Add("done", renamed).Print();
            code = renamed ? code : 1;
            continue;
        }
        Result<TFtpReply> reply = panel.FtpRawCommand(first);
        if (reply)
            TJsonLine().Add("command", first).Add("code", reply->Code).Add("reply", reply->Text).Print();
        else
            code = 1;
    }
    // Raw commands and renames re-read the folder themselves.
    if (panel.PanelType() != ptFTP)
        return Fail(failure.empty() ? "connection lost" : failure);
    TJsonLine().Add("folder", panel.FFtpCurrentDir).Print();
    for (const auto& item : panel.FItemsStruc->FItems)
        if (item->Kind != ikUpFolder) {
            PrintPanelItem(panel, *item);
        }
    panel.LeaveFtp();
    return code;
}

} // namespace ks::probe
