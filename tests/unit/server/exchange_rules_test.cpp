// The pure rules of the exchange: payload and subjects, the direct-response check, the client
// error texts, the settings' host name, and the organisation order.
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "server/client_error_text.h"
#include "server/exchange_frame.h"
#include "server/exchange_settings.h"
#include "server/organization_order.h"
#include "server/subject_rules.h"

namespace {

using Fields = std::vector<std::string>;

// The pieces are joined by "^" as user, quoted password, version and request id. The password is
// wrapped in single quotes with its own quotes and carets left in place, so "p'w^x" becomes
// "'p'w^x'". Empty pieces keep every separator ("^''^^R"), and the boolean does not appear in the
// payload.
TEST(ExchangeFrame, CredentialPayloadInsertsEveryPieceUnchanged) {
  server::Credentials c{"a.b", "p'w^x", "0.7.0", false};
  EXPECT_EQ(server::credential_payload(c, "R"), "a.b^'p'w^x'^0.7.0^R");
  EXPECT_EQ(server::credential_payload({"", "", "", true}, "R"), "^''^^R");
  EXPECT_EQ(server::subject_prefix(false), "timesheet");
  EXPECT_EQ(server::subject_prefix(true), "dbg-timesheet");
}

// 2000 ids of 16 characters each, drawn from the 62 ASCII letters and digits; all must be
// distinct.
TEST(ExchangeFrame, RequestIdsAre16CharactersOfTheAlphabetAndDiffer) {
  std::set<std::string> seen;
  std::set<char> used;
  for (int i = 0; i < 2000; ++i) {
    std::string id = server::random_id();
    ASSERT_EQ(id.size(), 16u);
    for (char c : id) {
      ASSERT_TRUE((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << id;
      used.insert(c);
    }
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 2000u);
  // 2000 × 16 = 32000 characters drawn, enough that a missing character would show.
  EXPECT_EQ(used.size(), 62u);  // 32,000 draws reach every character
}

// A token is 1 to 256 bytes of visible UTF-8. It may not hold a dot, "*", ">", whitespace, a
// control or format character, or invalid UTF-8.
TEST(SubjectRules, ATokenIsVisibleTextWithoutDotsOrWildcards) {
  struct Case {
    std::string token;
    bool ok;
  };
  const Case cases[] = {
      {"TID42", true},
      {"a-b_c:d~e#f$g%h", true},
      {"Grüße", true},                // non-ASCII letters are subject text
      {"\xF0\x9F\x98\x80", true},     // so is an emoji
      {std::string(256, 'x'), true},  // the bound itself
      {std::string(257, 'x'), false},
      {"", false},
      {"a.b", false},
      {"*", false},
      {"a*", false},
      {">", false},
      {"a>b", false},
      {"a b", false},
      {"a\tb", false},
      {"a\rb", false},
      {"a\nb", false},
      {std::string("a\0b", 3), false},
      {"a\x7F", false},      // DEL
      {"a\xC2\x85", false},  // NEL, a C1 control
      {"a\u00A0b", false},   // no-break space
      {"a\u2028b", false},   // line separator
      {"a\u200Bb", false},   // zero-width space, a format character
      {"a\xFF", false},      // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(server::is_subject_token(c.token), c.ok) << c.token;
}

// Tokens are joined by single dots with none empty, and the whole subject is bound at 256 bytes.
// 128 + 1 + 127 = 256 passes, while 128 + 1 + 128 = 257 is refused.
TEST(SubjectRules, ALiteralSubjectIsTokensJoinedByDots) {
  EXPECT_TRUE(server::is_literal_subject("timesheet.send-user-data.a.b-R"));
  EXPECT_TRUE(server::is_literal_subject("t"));
  EXPECT_TRUE(server::is_literal_subject(std::string(128, 'a') + "." + std::string(127, 'b')));
  EXPECT_FALSE(server::is_literal_subject(std::string(128, 'a') + "." + std::string(128, 'b')));
  for (std::string bad : {"", ".", "a.", ".a", "a..b", "a.*.b", "a.>", "a.b c", "a.\r\n"})
    EXPECT_FALSE(server::is_literal_subject(bad)) << bad;
}

// The subject is prefix + middle + name + "-" + id. The name may add tokens or be empty, but the
// id must be a single non-empty token. The last case fails on length: 9 + 11 + 200 + 1 + 40 = 261
// bytes, over 256, though its last token is only 241.
TEST(ExchangeFrame, UserSubjectsLetTheNameAddTokensButKeepTheLastPieceOne) {
  using server::user_subject;
  EXPECT_EQ(user_subject("timesheet", ".new-punch.", "a.b", "T1"), "timesheet.new-punch.a.b-T1");
  EXPECT_EQ(user_subject("timesheet", ".new-punch.", "", "T1"), "timesheet.new-punch.-T1");
  EXPECT_EQ(user_subject("timesheet", ".new-punch.", "anna", "T.1"), std::nullopt);
  EXPECT_EQ(user_subject("timesheet", ".new-punch.", "anna", ""), std::nullopt);
  EXPECT_EQ(user_subject("timesheet", ".new-punch.", "a..b", "T1"), std::nullopt);
  EXPECT_EQ(user_subject("timesheet", ".new-punch.", "a b", "T1"), std::nullopt);
  // Each piece within the bound, the whole not.
  EXPECT_EQ(user_subject("timesheet", ".new-punch.", std::string(200, 'u'), std::string(40, 'T')),
            std::nullopt);
}

// The payload is split at "|" with quotes respected. It fails when the first field contains the
// marker anywhere, and the reason is the next field. With no next field the reason is
// no_reason_given, and a non-UTF-8 reason becomes not_utf8_reason. A marker only in the second
// field is no failure.
TEST(ExchangeFrame, DirectResponseFailsOnlyOnTheMarkerInField1) {
  struct Case {
    std::string payload;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {"!ERROR!|INVALID_LOGIN", "INVALID_LOGIN"},
      {"x!ERROR!y|R|S", "R"},
      {"'!ERROR!|x'|R", "R"},
      {"!ERROR!|", ""},
      {"!ERROR!", std::string(server::no_reason_given)},
      {"OK", std::nullopt},
      {"", std::nullopt},
      {"0|anything", std::nullopt},
      {"OK|!ERROR!", std::nullopt},
      {"!ERROR!|\xFF", std::string(server::not_utf8_reason)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(server::direct_response_failure(c.payload), c.reason) << c.payload;
}

// The same status gives different texts by operation: a timeout is "timed out" on connect but
// "request timed out" on a request. When a cause is kept, its "(file:line): " prefix is dropped. A
// no-server status reads as a DNS error when the cause names a failed resolution and as an IO
// error otherwise. Closed, disconnected and stale connections all read as "connection lost".
TEST(ClientErrorText, MapsTheClientsStatusToTheKindAndKeepsARealCause) {
  using server::NatsOperation;
  struct Case {
    NatsOperation operation;
    natsStatus status;
    std::string last_error;
    std::string text;
  };
  // The last-error texts are the ones nats.c 3.4 gives for these failures.
  const Case cases[] = {
      {NatsOperation::connect, NATS_TIMEOUT, "(unix/sock.c:58): Timeout", "timed out"},
      {NatsOperation::connect, NATS_CONNECTION_AUTH_FAILED,
       "(conn.c:1905): Authorization Violation", "authorization violation"},
      {NatsOperation::connect, NATS_NOT_PERMITTED, "Authorization Violation",
       "authorization violation"},
      {NatsOperation::connect, NATS_SSL_ERROR,
       "(conn.c:733): SSL handshake error: 62:hostname mismatch:expected=localhost",
       "TLS error: SSL handshake error: 62:hostname mismatch:expected=localhost"},
      {NatsOperation::connect, NATS_NO_SERVER,
       "cannot resolve x.invalid: Name or service not known",
       "DNS error: cannot resolve x.invalid: Name or service not known"},
      {NatsOperation::connect, NATS_NO_SERVER, "(conn.c:2088): No server available for connection",
       "IO error: No server available for connection"},
      {NatsOperation::connect, NATS_INVALID_ARG, "", "failed to parse server or server list"},
      {NatsOperation::request, NATS_TIMEOUT, "(conn.c:1): Timeout", "request timed out"},
      {NatsOperation::request, NATS_NO_RESPONDERS, natsStatus_GetText(NATS_NO_RESPONDERS),
       "no responders"},
      // A connection that closes under a call was lost (the call never closes its own early).
      {NatsOperation::request, NATS_CONNECTION_CLOSED, "", "connection lost"},
      {NatsOperation::flush, NATS_CONNECTION_CLOSED, "(conn.c:9): Connection Closed",
       "connection lost"},
      {NatsOperation::publish, NATS_CONNECTION_DISCONNECTED, "", "connection lost"},
      {NatsOperation::request, NATS_STALE_CONNECTION, "(conn.c:9): Stale Connection",
       "connection lost"},
      {NatsOperation::request, NATS_ERR, "", "request failed"},
      {NatsOperation::publish, NATS_ERR, "", "publish failed"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(server::client_error_text(c.operation, c.status, c.last_error), c.text)
        << c.last_error;
}

// Every occurrence of each non-empty secret becomes "***". An empty secret is skipped, so it
// leaves the text as it is.
TEST(ClientErrorText, SecretsNeverSurvive) {
  EXPECT_EQ(server::without_secrets("auth with s3cr!t failed (s3cr!t)", {"s3cr!t", ""}),
            "auth with *** failed (***)");
  EXPECT_EQ(server::without_secrets("nothing here", {""}), "nothing here");
}

// The host of the first server in a comma list, with scheme, user part and port removed and IPv6
// brackets dropped; a bare name is returned unchanged.
TEST(ExchangeSettings, ExpectedHostNameIsTheFirstServersHost) {
  const std::pair<std::string, std::string> cases[] = {
      {"tls://timesheets.example:8343", "timesheets.example"},
      {"tls://localhost:4222,tls://other:4222", "localhost"},
      {"tls://user:pw@host.example:8343", "host.example"},
      {"tls://[::1]:8343", "::1"},
      {"nats.example", "nats.example"},
  };
  for (const auto& [address, host] : cases) EXPECT_EQ(server::expected_host_name(address), host);
}

// No value means the address is usable. A refusal starts with the client's parse-error text and
// the reason, and ends naming the environment variable. Any comma makes a list, even with a
// duplicate, a space or a trailing empty entry, while a leading empty entry counts as naming no
// host.
TEST(ExchangeSettings, AnAddressIsOneServerWithAHost) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"tls://timesheets.example:8343", std::nullopt},
      {"tls://user:pw@host.example:8343", std::nullopt},
      {"tls://[::1]:8343", std::nullopt},
      {"nats.example", std::nullopt},
      {"", "no server address is set"},
      {"tls://:8343", "the server address names no host"},
      {",tls://localhost:8343", "the server address names no host"},
      {"tls://a.example:8343,tls://b.example:8343", "the server address holds a list of servers"},
      {"tls://a.example:8343, tls://a.example:8343", "the server address holds a list of servers"},
      {"tls://a.example:8343,", "the server address holds a list of servers"},
  };
  for (const auto& [address, refusal] : cases) {
    auto unusable = server::unusable_address(address);
    ASSERT_EQ(unusable.has_value(), refusal.has_value()) << address;
    if (!refusal) continue;
    EXPECT_TRUE(unusable->starts_with("failed to parse server or server list: " + *refusal))
        << address << ": " << *unusable;
    EXPECT_TRUE(unusable->ends_with("(TALLYHALL_SERVER_ADDRESS)")) << *unusable;
  }
}

// Full Unicode upper-casing: "ß" becomes two letters and the "ﬁ" ligature becomes "FI", while a
// byte that is not UTF-8 passes through unchanged.
TEST(OrganizationOrder, UpperCasesFullyAndTheSameInEveryLocale) {
  EXPECT_EQ(server::unicode_upper("quillmar"), "QUILLMAR");
  EXPECT_EQ(server::unicode_upper("straße"), "STRASSE");  // one character becomes two
  EXPECT_EQ(server::unicode_upper("ﬁne"), "FINE");
  EXPECT_EQ(server::unicode_upper("éa\xFF"), "ÉA\xFF");
}

// Only the first row whose first field, once upper-cased, contains the own-organisation name moves
// to the front, and the rest keep their order. A hyphen inside the name or a match only in the
// second field does not count, and the dotless "ı" upper-cases to "I" and so matches. An empty
// list stays empty.
TEST(OrganizationOrder, MovesOnlyTheFirstMatchingValueToTheFront) {
  using Rows = std::vector<Fields>;
  struct Case {
    Rows rows;
    Rows ordered;
  };
  const Case cases[] = {
      {{{"1", "a"}, {"quillmar-east", "b"}, {"QUILLMAR", "c"}},
       {{"quillmar-east", "b"}, {"1", "a"}, {"QUILLMAR", "c"}}},
      {{{"Quill-Mar", "x"}, {"2", "Quillmar in the text"}},
       {{"Quill-Mar", "x"}, {"2", "Quillmar in the text"}}},
      {{{"QuillMar", "first"}, {"3", "y"}}, {{"QuillMar", "first"}, {"3", "y"}}},
      {{{"1", "a"}, {"2", "b"}, {"xquıllmarx", "dotless i"}},
       {{"xquıllmarx", "dotless i"}, {"1", "a"}, {"2", "b"}}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    Rows rows = c.rows;
    server::move_own_organization_first(rows);
    EXPECT_EQ(rows, c.ordered);
  }
}

}  // namespace
