// The mail manager against a real SMTP server (aiosmtpd, started by the
// tests on 127.0.0.1): plain, STARTTLS and implicit TLS, logins, refusals,
// certificate checks and the asynchronous send.

#include "mail/MailManager.h"

#include "core/StrUtils.h"
#include "core/SyncContext.h"
#include "mail/MailText.h"
#include "platform/SystemInfo.h"
#include "support/TestServers.h"
#include "support/TestSupport.h"
#include "support/smtp/SmtpTestServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;
using namespace testing_support;

namespace {

// The whole error line expected when the server rejects a login, prefix included, so it can be
// compared with what ErrorLine returns. The unreachable-port test uses it the other way round: a
// connection failure must not be reported with this text.
const char* const RefusedLoginText =
    "E-posta gönderim hatası: SMTP kimlik doğrulama reddedildi. E-posta kullanıcı adı/şifresi veya "
    "uygulama şifresi hatalı.";

// Through the tests' shell: openssl is the machine's, also under wine.
void Run(const std::string& command) {
    const TShellResult done = RunShell(command);
    // A nonzero exit becomes an exception that carries the command and its output, so a failed
    // openssl step stops the certificate setup there instead of surfacing later as a puzzling TLS
    // failure.
    if (done.ExitCode != 0) {
        throw std::runtime_error("failed: " + command + "\n" + done.Output);
    }
}

// A private CA, a server certificate from it for 127.0.0.1, and one for
// another host name; made once for all tests. The members are the files'
// names as this program sees them, the commands use the shell's (HostPath).
struct TCertificates {
    TTempDir Dir;
    std::string CA, ServerCert, ServerKey, OtherCert, OtherKey;

    TCertificates() {
        std::string d = Dir.Utf8();
        CA = d + "/ca.pem";
        ServerCert = d + "/server.pem";
        ServerKey = d + "/server.key";
        OtherCert = d + "/other.pem";
        OtherKey = d + "/other.key";
        const std::string h = HostPath(Dir.Path());
        // Shared options for a P-256 key. -nodes leaves the private key without a passphrase, so
        // no command that reads it stops to ask for one.
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        // The self-signed CA has to exist before Issue runs, because signing reads both ca.pem and
        // ca.key.
        Run("openssl req -x509" + ec + " -keyout " + h + "/ca.key -out " + h +
            "/ca.pem -days 2 -subj '/CN=Kestrivo Test CA'");
        // Names both the address and localhost, since LoginSettings connects by one or the other
        // depending on the platform.
        Issue("server", "subjectAltName=IP:127.0.0.1,DNS:localhost");
        // Signed by the same CA as the server certificate, so a client that trusts the CA can
        // reject it for its host name alone.
        Issue("other", "subjectAltName=DNS:mail.example.invalid");
    }

    // Makes <name>.key and <name>.pem, signed by the CA.
    void Issue(const std::string& name, const std::string& san) {
        const std::string h = HostPath(Dir.Path());
        // The subject alternative names go into an extension file because "openssl x509 -req" does
        // not take them from the request by itself. Without this file the certificate would carry
        // no name for a host check to match.
        WriteFileBytes(Dir / (name + ".ext"),
                       san + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
        Run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + h + "/" + name +
            ".key -out " + h + "/" + name + ".csr -subj /CN=" + name);
        // -CAcreateserial creates the CA's serial number file when there is none yet, so the first
        // certificate needs no extra preparation.
        Run("openssl x509 -req -in " + h + "/" + name + ".csr -CA " + h + "/ca.pem -CAkey " + h +
            "/ca.key -CAcreateserial -days 2 -out " + h + "/" + name + ".pem -extfile " + h + "/" + name +
            ".ext");
    }
};

// Installs a plain sync context as the main one for the length of a test.
struct TScopedMainContext {
    TPlainSyncContext Context;
    TScopedMainContext() { SetMainSyncContext(&Context); }
    // The destructor body runs before Context is destroyed, so the global pointer is cleared while
    // its target still exists. Tests declare this object ahead of the manager; locals are
    // destroyed in reverse order, so the manager goes first and the context is still installed
    // while it shuts down.
    ~TScopedMainContext() { SetMainSyncContext(nullptr); }
};

// Returns the first error in the log, from the prefix up to the line break, or an empty string if
// there is none. Whatever the logger writes ahead of the prefix is cut off, which lets tests
// compare the text exactly.
std::string ErrorLine(const std::string& log) {
    size_t at = log.find(MailErrorPrefix);
    if (at == std::string::npos) {
        return std::string();
    }
    // With the prefix at 20 and the line break at 65, this takes 45 characters. If no line break
    // follows, find_first_of gives npos; npos minus the start is still at least the remaining
    // length, and substr stops at the end of the text.
    return log.substr(at, log.find_first_of("\r\n", at) - at);
}

bool AllAscii(const std::string& text) {
    // The bytes are read as unsigned because plain char may be signed: the UTF-8 bytes of "Ş"
    // (0xC5 0x9E) would then be negative and slip past the 0x80 test.
    for (unsigned char c : text) {
        if (c >= 0x80) {
            return false;
        }
    }
    return true;
}

// GoogleTest builds a new fixture object for each test, so FLog is separate per test, while the
// static FCerts is shared by the whole suite because running openssl repeatedly would be slow.
class MailManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { FCerts = std::make_unique<TCertificates>(); }
    static void TearDownTestSuite() { FCerts.reset(); }

    // A TLS server ("starttls" or "implicit") that offers LOGIN only, for
    // the user "ali" with the password.
    static std::vector<std::string> LoginServer(const std::string& mode, const std::string& password,
                                                const std::string& cert, const std::string& key) {
        return {"--tls",  mode,    "--cert", cert,  "--key",      key,
                "--auth", "login", "--user", "ali", "--password", password};
    }
    // Uses the certificate that matches the test host. It dereferences FCerts, so it may be called
    // only between SetUpTestSuite and TearDownTestSuite.
    static std::vector<std::string> LoginServer(const std::string& mode, const std::string& password) {
        return LoginServer(mode, password, FCerts->ServerCert, FCerts->ServerKey);
    }

    // The baseline is an unencrypted send without a login; tests switch on what they need. The
    // sender name holds a non-ASCII letter so that header encoding is exercised too.
    static TMailSettings SettingsFor(const TSmtpServer& server) {
        TMailSettings settings;
        settings.SMTPHost = "127.0.0.1";
        settings.SMTPPort = server.Port();
        settings.FromAddress = "yedek@example.com";
        settings.FromName = "Kestrivo Yedekleme Şubesi";
        settings.ToAddress = "admin@example.com";
        settings.UseSSL = false;
        settings.UseTLS = false;
        settings.Enabled = true;
        return settings;
    }

    // Settings for STARTTLS and a login as "ali".
    static TMailSettings LoginSettings(const TSmtpServer& server, const std::string& password,
                                       const std::string& caFile) {
        TMailSettings settings = SettingsFor(server);
        settings.UseTLS = true;
        settings.Username = "ali";
        settings.Password = password;
        // An empty path means no private CA is configured; the certificate test relies on that to
        // make the trust check fail.
        settings.CAFile = caFile;
#ifdef _WIN32
        // Schannel in curl 7.88 matches a certificate checked against a CA
        // file by its DNS names only; the test server's names localhost too.
        settings.SMTPHost = "localhost";
#endif
        return settings;
    }

    static inline std::unique_ptr<TCertificates> FCerts;
    TScopedGlobalLogger FLog;
};

} // namespace

// Compares what the server parsed with what was handed to the manager, so the header encoding and
// the base64 bodies must survive the full round trip, Turkish letters and the long dash included.
TEST_F(MailManagerTest, PlainDeliveryKeepsSubjectSenderAndBodyIntact) {
    TSmtpServer server({});
    TMailManager manager(SettingsFor(server));
    std::string subject = BackupNotificationSubject("Günlük Yedek — Muhasebe", true);
    TBackupResult result;
    result.Success = true;
    result.BackupFilePath = "/yedek/muhasebe.bak";
    result.BackupSize = 123456789;
    // The context is fixed by hand (machine name, date value, Turkish formats), so the body does
    // not depend on the computer or its locale.
    std::string body = BackupNotificationBody("Günlük Yedek — Muhasebe", result,
                                              TNotificationContext{"SRV", 46000, TurkishFormatSettings()});

    ASSERT_TRUE(manager.SendEmailSync("admin@example.com", subject, body)) << FLog.Contents();

    std::vector<json> messages = server.Events("message");
    // An ASSERT rather than an EXPECT, because the next line indexes the list and must not run
    // when it is empty.
    ASSERT_EQ(messages.size(), 1u);
    const json& m = messages[0];
    EXPECT_EQ(m["subject"], subject);
    EXPECT_EQ(m["from_name"], "Kestrivo Yedekleme Şubesi");
    EXPECT_EQ(m["from_address"], "yedek@example.com");
    EXPECT_EQ(m["mail_from"], "yedek@example.com");
    EXPECT_EQ(m["rcpt_tos"], json::array({"admin@example.com"}));
    EXPECT_EQ(m["mime_version"], "1.0");
    EXPECT_EQ(m["content_type"], "multipart/alternative");
    EXPECT_TRUE(m["defects"].empty()) << m["defects"];
    ASSERT_EQ(m["parts"].size(), 2u);
    EXPECT_EQ(m["parts"][0]["content_type"], "text/plain");
    // The text part is derived from the HTML and comes first: in multipart/alternative the parts
    // go from plainest to richest, and mail readers prefer the last one they can show.
    EXPECT_EQ(m["parts"][0]["body"], PlainTextFromHtml(body));
    EXPECT_EQ(m["parts"][1]["content_type"], "text/html");
    for (const json& part : m["parts"]) {
        EXPECT_EQ(part["charset"], "utf-8");
        EXPECT_EQ(part["transfer_encoding"], "base64");
    }
    EXPECT_EQ(m["parts"][1]["body"], body);
    EXPECT_FALSE(m["date"].get<std::string>().empty());
    EXPECT_FALSE(m["authenticated"].get<bool>());
    EXPECT_TRUE(m["tls"].is_null());
    // Element 1 of a raw header is its value as sent. The decoded subject and name were compared
    // above; this checks that they travelled in encoded form, not as bare UTF-8.
    for (const json& header : m["raw_headers"]) {
        EXPECT_TRUE(AllAscii(header[1].get<std::string>())) << header;
    }
    EXPECT_TRUE(server.Events("auth").empty());
    EXPECT_NE(FLog.Contents().find("E-posta başarıyla gönderildi: admin@example.com"), std::string::npos);
}

TEST_F(MailManagerTest, PortIsTakenAsSixteenBits) {
    TSmtpServer server({});
    TMailSettings settings = SettingsFor(server);
    // For a server on port 50000 this sets 115536, which keeps 50000 in its low 16 bits. Delivery
    // therefore shows that the higher bits are dropped and the value is not refused.
    settings.SMTPPort = server.Port() + 65536;
    TMailManager manager(settings);
    EXPECT_TRUE(manager.SendEmailSync("admin@example.com", "Port", "<p>x</p>"));
    EXPECT_EQ(server.Events("message").size(), 1u);
}

TEST_F(MailManagerTest, StartTlsWithLoginAuthenticatesOnlyAfterTheUpgrade) {
    // The password has spaces and non-ASCII letters, so a successful login also shows that its
    // text reaches the server unchanged.
    TSmtpServer server(LoginServer("starttls", "Gizli şifre 1"));
    TMailManager manager(LoginSettings(server, "Gizli şifre 1", FCerts->CA));

    ASSERT_TRUE(manager.SendEmailSync("admin@example.com", "STARTTLS", "<p>ok</p>")) << FLog.Contents();

    std::vector<json> events = server.Events();
    // events.size() stands for "not found". The loop records the first index of each kind, and the
    // ASSERT_LT checks below reject a missing event before the positions are compared: STARTTLS at
    // 2 and AUTH at 5 pass, the reverse order fails.
    size_t starttls = events.size(), auth = events.size();
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i]["event"] == "starttls" && starttls == events.size()) {
            starttls = i;
        }
        if (events[i]["event"] == "auth" && auth == events.size()) {
            auth = i;
        }
    }
    ASSERT_LT(starttls, events.size());
    ASSERT_LT(auth, events.size());
    EXPECT_LT(starttls, auth);
    EXPECT_EQ(events[auth]["mechanism"], "LOGIN");
    std::vector<json> results = server.Events("auth-result");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0]["ok"].get<bool>());
    EXPECT_EQ(results[0]["login"], "ali");
    std::vector<json> messages = server.Events("message");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0]["authenticated"].get<bool>());
    EXPECT_TRUE(StartsWith(messages[0]["tls"].get<std::string>(), "TLSv1"));
    // The password's first word is searched for, so even a partly logged password would be
    // noticed.
    EXPECT_EQ(FLog.Contents().find("Gizli"), std::string::npos);
}

TEST_F(MailManagerTest, ImplicitTlsWinsOverStartTlsAndReachesTls13) {
    std::vector<std::string> options = LoginServer("implicit", "pw");
    options.insert(options.end(), {"--min-tls", "1.3"});
    TSmtpServer server(options);
    TMailSettings settings = LoginSettings(server, "pw", FCerts->CA);
    // LoginSettings has already set UseTLS, so both flags are on now. The server expects TLS from
    // the first byte, and a client that began in plain text to ask for STARTTLS could not get
    // through.
    settings.UseSSL = true;
    TMailManager manager(settings);

    ASSERT_TRUE(manager.SendEmailSync("admin@example.com", "Implicit", "<p>ok</p>")) << FLog.Contents();

    std::vector<json> connects = server.Events("connect");
    ASSERT_EQ(connects.size(), 1u);
    // The connect event already carries the TLS version, which shows that encryption was in place
    // before any SMTP command.
    EXPECT_EQ(connects[0]["tls"], "TLSv1.3");
    EXPECT_TRUE(server.Events("starttls").empty());
    std::vector<json> messages = server.Events("message");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["tls"], "TLSv1.3");
    EXPECT_TRUE(messages[0]["authenticated"].get<bool>());
}

TEST_F(MailManagerTest, UseTlsWithoutStartTlsFailsBeforeAnyCredentials) {
    // This server offers no STARTTLS but does accept logins in plain text, so it is up to the
    // client to hold the credentials back.
    TSmtpServer server({"--auth", "login", "--auth-on-plain", "--user", "ali", "--password", "pw"});
    TMailSettings settings = SettingsFor(server);
    settings.UseTLS = true;
    settings.Username = "ali";
    settings.Password = "pw";
    TMailManager manager(settings);

    EXPECT_FALSE(manager.SendEmailSync("admin@example.com", "x", "<p>x</p>"));

    // An EHLO shows that the conversation really began. Without this check the empty lists below
    // would also pass if the server had never been reached.
    EXPECT_FALSE(server.Events("ehlo").empty());
    EXPECT_TRUE(server.Events("auth").empty());
    EXPECT_TRUE(server.Events("mail").empty());
    EXPECT_TRUE(server.Events("message").empty());
    EXPECT_NE(ErrorLine(FLog.Contents()), "");
}

TEST_F(MailManagerTest, RefusedLoginIsLoggedInTurkishWithoutThePassword) {
    TSmtpServer server(LoginServer("starttls", "doğru"));
    TMailManager manager(LoginSettings(server, "YanlisParola42", FCerts->CA));

    EXPECT_FALSE(manager.SendEmailSync("admin@example.com", "x", "<p>x</p>"));

    std::vector<json> results = server.Events("auth-result");
    // Exactly one result also means that the refused login is not tried a second time.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0]["ok"].get<bool>());
    EXPECT_TRUE(server.Events("message").empty());
    std::string log = FLog.Contents();
    EXPECT_EQ(ErrorLine(log), RefusedLoginText);
    EXPECT_EQ(log.find("YanlisParola42"), std::string::npos);
}

TEST_F(MailManagerTest, ServerWithoutLoginMechanismGetsTheMessageWithoutLogin) {
    // The server offers PLAIN but not LOGIN. The manager is expected to leave the configured
    // credentials unused, deliver the message unauthenticated and report success.
    TSmtpServer server({"--auth", "plain", "--auth-on-plain", "--user", "ali", "--password", "pw"});
    TMailSettings settings = SettingsFor(server);
    settings.Username = "ali";
    settings.Password = "pw";
    TMailManager manager(settings);

    EXPECT_TRUE(manager.SendEmailSync("admin@example.com", "x", "<p>x</p>")) << FLog.Contents();

    EXPECT_TRUE(server.Events("auth").empty());
    std::vector<json> messages = server.Events("message");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_FALSE(messages[0]["authenticated"].get<bool>());
}

// Each case breaks one condition and keeps the other: the first has the right host name but no
// configured CA, the second a trusted CA but the wrong name. A failure therefore points to the
// check that was lost.
TEST_F(MailManagerTest, CertificatesAreCheckedForTrustAndHostName) {
    struct TCase {
        const char* Name;
        std::string Cert, Key, CAFile;
    } cases[] = {
        {"private CA not configured", FCerts->ServerCert, FCerts->ServerKey, ""},
        {"certificate for another host", FCerts->OtherCert, FCerts->OtherKey, FCerts->CA},
    };
    for (const TCase& c : cases) {
        TSmtpServer server(LoginServer("starttls", "pw", c.Cert, c.Key));
        TMailManager manager(LoginSettings(server, "pw", c.CAFile));

        EXPECT_FALSE(manager.SendEmailSync("admin@example.com", "x", "<p>x</p>")) << c.Name;
        // The server saw the STARTTLS command, so the send failed at the certificate and not
        // earlier; the empty auth list then shows that no login followed.
        EXPECT_FALSE(server.Events("starttls").empty()) << c.Name;
        EXPECT_TRUE(server.Events("auth").empty()) << c.Name;
        EXPECT_TRUE(server.Events("message").empty()) << c.Name;
    }
}

TEST_F(MailManagerTest, UnreachablePortLogsTheTransportText) {
    // The port is borrowed from a server that is gone once the inner block ends, so the number is
    // valid but nothing of the test listens there any more. SettingsFor needs a live server, which
    // is why the settings are filled in by hand.
    int port = 0;
    {
        TSmtpServer server({});
        port = server.Port();
    }
    TMailSettings settings;
    settings.SMTPHost = "127.0.0.1";
    settings.SMTPPort = port;
    settings.FromAddress = "yedek@example.com";
    settings.ToAddress = "admin@example.com";
    settings.UseTLS = false;
    settings.Enabled = true;
    TMailManager manager(settings);

    EXPECT_FALSE(manager.SendEmailSync("admin@example.com", "x", "<p>x</p>"));

    std::string line = ErrorLine(FLog.Contents());
    ASSERT_TRUE(StartsWith(line, MailErrorPrefix)) << FLog.Contents();
    // The port number in the line shows that the transport's own description was logged and not
    // just a general failure text.
    EXPECT_NE(line.find(std::to_string(port)), std::string::npos) << line;
    EXPECT_NE(line, RefusedLoginText);
}

TEST_F(MailManagerTest, HostTextThatIsNoHostNameIsRefusedBeforeConnecting) {
    TSmtpServer server({});
    // Each text contains the server's real address, and the port is right as well. If the host
    // were pasted into a URL unchecked, "ali@" could pass as a user name and "/yol" as a path, and
    // a connection could succeed.
    for (const std::string& host :
         {std::string("ali@127.0.0.1"), std::string("127.0.0.1/yol"), std::string("127.0.0.1 x")}) {
        TMailSettings settings = SettingsFor(server);
        settings.SMTPHost = host;
        TMailManager manager(settings);
        EXPECT_FALSE(manager.SendEmailSync("admin@example.com", "x", "<p>x</p>")) << host;
    }
    EXPECT_TRUE(server.Events("connect").empty());
    // ErrorLine returns the first error in the log, so the expected text belongs to the first host
    // in the list; reordering the hosts means changing this line.
    EXPECT_EQ(ErrorLine(FLog.Contents()),
              std::string(MailErrorPrefix) + "Geçersiz SMTP sunucu adı: ali@127.0.0.1");
}

TEST_F(MailManagerTest, SemicolonSeparatedAddressesStayOneRecipient) {
    TSmtpServer server({});
    TMailManager manager(SettingsFor(server));

    // The result is ignored on purpose, as the test is about the RCPT command: the text must
    // arrive as a single address, not be split at the semicolon into two.
    manager.SendEmailSync("ilk@example.com;ikinci@example.com", "x", "<p>x</p>");

    std::vector<json> recipients = server.Events("rcpt");
    ASSERT_EQ(recipients.size(), 1u);
    EXPECT_EQ(recipients[0]["arg"], "TO:<ilk@example.com;ikinci@example.com>");
}

TEST_F(MailManagerTest, DisabledSettingsSendNothingAndLogNothing) {
    TScopedMainContext main;
    TSmtpServer server({});
    TMailSettings settings = SettingsFor(server);
    settings.Enabled = false;
    TMailManager manager(settings);
    // Taken after construction and compared at the end, so whatever was logged up to here does not
    // matter, but a single new line from the three calls fails the test.
    std::string before = FLog.Contents();

    EXPECT_FALSE(manager.SendEmailSync("admin@example.com", "x", "<p>x</p>"));
    TBackupResult result;
    result.Success = true;
    manager.SendBackupNotification("Görev", result);
    // -1 means that the callback has not run yet. This tells a missing callback apart from a
    // reported failure (0): even a disabled manager must still answer an asynchronous caller.
    int outcome = -1;
    manager.SendEmailAsync("admin@example.com", "x", "<p>x</p>", [&](bool ok) { outcome = ok ? 1 : 0; });
    ASSERT_TRUE(main.Context.ProcessUntil([&] { return outcome != -1; }, 20000));

    EXPECT_EQ(outcome, 0);
    EXPECT_TRUE(server.Events("connect").empty());
    EXPECT_EQ(FLog.Contents(), before);
}

// The callbacks store the id of the thread they run on. Since this thread pumps the context in
// ProcessUntil, equal ids show that the result was handed over to it and not delivered from a
// worker thread.
TEST_F(MailManagerTest, AsyncResultArrivesThroughTheMainContext) {
    TScopedMainContext main;
    TSmtpServer server({});
    TMailManager manager(SettingsFor(server));
    struct TOutcome {
        bool Called = false;
        bool Success = false;
        std::thread::id Thread;
    };
    TOutcome sent, failed;

    manager.SendEmailAsync("admin@example.com", "Async", "<p>a</p>", [&](bool ok) {
        sent = {true, ok, std::this_thread::get_id()};
    });
    ASSERT_TRUE(main.Context.ProcessUntil([&] { return sent.Called; }, 30000));
    EXPECT_TRUE(sent.Success);
    EXPECT_EQ(sent.Thread, std::this_thread::get_id());
    EXPECT_EQ(server.Events("message").size(), 1u);

    // With the server stopped, the second send has to fail, which checks that failures take the
    // same route through the context as successes.
    server.Stop();
    manager.SendEmailAsync("admin@example.com", "Async", "<p>a</p>", [&](bool ok) {
        failed = {true, ok, std::this_thread::get_id()};
    });
    ASSERT_TRUE(main.Context.ProcessUntil([&] { return failed.Called; }, 30000));
    EXPECT_FALSE(failed.Success);
    EXPECT_EQ(failed.Thread, std::this_thread::get_id());
}

TEST_F(MailManagerTest, UpdatedSettingsApplyToLaterSends) {
    TSmtpServer first({});
    TSmtpServer second({});
    TMailManager manager(SettingsFor(first));
    ASSERT_TRUE(manager.SendEmailSync("admin@example.com", "1", "<p>1</p>"));
    // The same manager is redirected between two sends. One message on each server shows that the
    // second send used the new port, and the subject check confirms which message went there.
    manager.UpdateSettings(SettingsFor(second));
    ASSERT_TRUE(manager.SendEmailSync("admin@example.com", "2", "<p>2</p>"));
    EXPECT_EQ(first.Events("message").size(), 1u);
    ASSERT_EQ(second.Events("message").size(), 1u);
    EXPECT_EQ(second.Events("message")[0]["subject"], "2");
}

TEST_F(MailManagerTest, FreeingTheManagerAbandonsARunningSend) {
    TScopedMainContext main;
    TSmtpServer server({"--silent"});
    auto manager = std::make_unique<TMailManager>(SettingsFor(server));
    // Atomic because a wrongly delivered callback could run on another thread while this one reads
    // the flag.
    std::atomic<bool> called{false};
    manager->SendEmailAsync("admin@example.com", "x", "<p>x</p>", [&](bool) { called = true; });
    // Waits until the server has seen the connection, so the reset below hits a send that is under
    // way and not one that has yet to start.
    ASSERT_TRUE(server.WaitFor("connect"));

    manager.reset();

    // The send is over once the manager is gone: whatever it queued is queued.
    main.Context.ProcessPending();
    // Neither a callback nor an error line may remain: an abandoned send is not reported as a
    // failed one. The callback captures a local by reference, so a late call would touch a dead
    // variable.
    EXPECT_FALSE(called.load());
    EXPECT_EQ(ErrorLine(FLog.Contents()), "");
}

TEST_F(MailManagerTest, BackupNotificationGoesToTheSettingsRecipient) {
    // The expected body is built with Now() after the mail has arrived, so the clock is set for
    // the test; otherwise the two bodies could carry different times.
    TScopedClock clock(EncodeDateTime(2027, 6, 1, 8, 30, 0));
    TSmtpServer server({});
    TMailSettings settings = SettingsFor(server);
    // Differs from the address SettingsFor fills in, so the recipient check proves that this
    // setting was used.
    settings.ToAddress = "yonetici@example.com";
    TMailManager manager(settings);
    TBackupResult result;
    result.Success = false;
    // The ampersand and angle brackets have a meaning in HTML. The job name has brackets too, and
    // the subject check below expects them unescaped, since a header is not HTML.
    result.ErrorMessage = "Disk dolu & <erişim> yok";
    result.StartTime = EncodeDateTime(2027, 6, 1, 8, 0, 0);
    result.EndTime = EncodeDateTime(2027, 6, 1, 8, 29, 59);

    manager.SendBackupNotification("Muhasebe <Günlük>", result);

    // SendBackupNotification returns no result to check, so the server's message event is what
    // tells the test that the mail has arrived and can be read.
    ASSERT_TRUE(server.WaitFor("message"));
    json m = server.Events("message")[0];
    EXPECT_EQ(m["subject"], "\u274C [KESTRIVO] Muhasebe <Günlük> Başarısız");
    EXPECT_EQ(m["rcpt_tos"], json::array({"yonetici@example.com"}));
    // Takes machine name, time and formats from the running system, unlike the fixed context of
    // the plain delivery test, because here the manager builds the body itself.
    TNotificationContext context{platform::ComputerName(), Now(), UserFormatSettings()};
    EXPECT_EQ(m["parts"][1]["body"], BackupNotificationBody("Muhasebe <Günlük>", result, context));
}
