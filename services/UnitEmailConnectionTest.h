#pragma once
// Connection test of an e-mail account: connect, apply the connection
// security, log in and out again over IMAP or POP3. Blocking, every step
// bounded; nothing is stored and no mail is read.

#include <QString>

struct TEmailTestInput {
    QString Host;     // trimmed address
    int Port = 0;
    QString UserName; // trimmed
    QString Password; // as typed
    QString Protocol; // "IMAP" or "POP3"
    QString Security; // "SSL/TLS", "STARTTLS" or "None"
    // Trusted certificates; empty: "ca-bundle.crt" beside the program.
    QString CaBundlePath;
    // Bound of each network step as a whole (a response with all its lines).
    int TimeoutMs = 10000;
};

// The longest response line accepted, end of line included.
constexpr int kMaxMailResponseLine = 16384;
// What one response may hold (lines, and bytes with literals): a server
// that sends more is not a mail server this test can talk to.
constexpr int kMaxMailResponseLines = 512;
constexpr qint64 kMaxMailResponseBytes = 256 * 1024;

QString DefaultCaBundlePath();
// POP3 when the protocol is exactly "POP3", else IMAP. `detail` holds CR LF
// separated English lines; the password never appears in it.
bool RunConnectionTest(const TEmailTestInput &input, QString &detail);
bool TestImapConnection(const TEmailTestInput &input, QString &detail);
bool TestPop3Connection(const TEmailTestInput &input, QString &detail);
// Backslashes doubled, then a backslash before every double quote.
QString ImapQuote(const QString &text);
