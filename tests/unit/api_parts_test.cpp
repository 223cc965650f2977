#include <QSet>
#include <gtest/gtest.h>

#include "core/api/server_walk.h"
#include "core/api/xml_answer.h"
#include "core/foundation/md5.h"
#include "test_support.h"

TEST(HexPad8, PadsUpperCaseHexToEightDigits)
{
    EXPECT_EQ(HexPad8(1), u"00000001");
    EXPECT_EQ(HexPad8(2), u"00000002");
    // 20000 is 4E20 in hex, so four zeros go in front; the next value already fills all eight
    // digits.
    EXPECT_EQ(HexPad8(20000), u"00004E20");
    EXPECT_EQ(HexPad8(0x7FFFFFFF), u"7FFFFFFF");
}

TEST(PickRandom, StaysWithinAndReachesBothBounds)
{
    QSet<int> seen;
    for (int i = 0; i < 4000; ++i)
    {
        const int value = PickRandom(1, 4);
        ASSERT_GE(value, 1);
        ASSERT_LE(value, 4);
        seen.insert(value);
    }
    // Every value was asserted to lie in 1 to 4, so four distinct ones mean that both bounds came
    // up.
    EXPECT_EQ(seen.size(), 4);
    // Only the range is checked here: 1000 draws cannot cover the 15001 possible values.
    for (int i = 0; i < 1000; ++i)
    {
        const int cnonce = PickRandom(5000, 20000);
        ASSERT_TRUE(cnonce >= 5000 && cnonce <= 20000) << cnonce;
    }
}

TEST(XmlAnswer, ANodesTextIsItsTextsInOrderAtAnyDepth)
{
    // An answer within its size bound may nest a million elements.
    const int deep = 1'000'000;
    const QString nested = QStringLiteral("<a>").repeated(deep) + u'7' + QStringLiteral("</a>").repeated(deep);
    const struct
    {
        const char *label;
        QString value;
        const char *text;
    } cases[] = {
        {"plain", QStringLiteral("12.50"), "12.50"},
        {"mixed", QStringLiteral(" 1<b>2<c/>3</b><![CDATA[4]]><d><e>5</e></d>6 "), "123456"},
        {"a million deep", nested, "7"},
    };
    for (const auto &c : cases)
    {
        XmlAnswer answer;
        ASSERT_TRUE(answer.parse(QStringLiteral("<response><balance><value>") + c.value
                                 + QStringLiteral("</value></balance></response>")))
            << c.label;
        EXPECT_EQ(answer.text("//balance/value"), QString::fromLatin1(c.text)) << c.label;
        EXPECT_EQ(answer.texts("//balance"), QStringList{QString::fromLatin1(c.text)}) << c.label;
    }
}

TEST(ExtractBody, QuotesTheBodyWhenThereIsOne)
{
    // The tags match in any mix of case; without a complete pair, as in the last check, the whole
    // text comes back unchanged.
    EXPECT_EQ(ExtractBody(QStringLiteral("<html><BODY>ERR: no</Body></html>")), u"ERR: no");
    EXPECT_EQ(ExtractBody(QStringLiteral("ERR: plain")), u"ERR: plain");
    EXPECT_EQ(ExtractBody(QStringLiteral("<body>unclosed")), u"<body>unclosed");
}

TEST(ha2Path, TakesThePathBetweenHostAndQuestionMarkOrTheDefault)
{
    // The path is taken from the URL only when a question mark ends it: /other/place has none, so
    // Balance falls back to its default. Auth2 gives /auth whatever the URL says, and
    // RechargeAcctPin gives an empty path even with a question mark.
    const struct
    {
        const char *url;
        ApiKind kind;
        const char *path;
    } cases[] = {
        {"https://api1.kalimbara.example/vantor/provision?", ApiKind::Provision, "/vantor/provision"},
        {"https://api1.kalimbara.example/vantor/balance", ApiKind::Balance, "/vantor/balance"},
        {"https://api1.kalimbara.example/other/place", ApiKind::Balance, "/vantor/balance"},
        {"https://h.example/x/rates?", ApiKind::DestRate, "/x/rates"},
        {"https://h.example/anything?", ApiKind::Auth2, "/auth"},
        {"https://h.example/vantor/last_call", ApiKind::LastCallDetail, "/vantor/last_call"},
        {"https://h.example/cdr", ApiKind::Cdr, "/vantor/call_history"},
        {"https://h.example/fund", ApiKind::RechargeCoupon, "/vantor/funding"},
        {"https://h.example/fund?", ApiKind::RechargeAcctPin, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ha2Path(QString::fromLatin1(c.url), c.kind), QString::fromLatin1(c.path)) << c.url;

    // An empty path must leave the stored hash alone, so a recognisable value is put in first; the
    // Balance call then replaces it with the MD5 of the method and path.
    ApiSession session;
    session.sHa2 = QStringLiteral("kept");
    setHa2ForUrl(session, QStringLiteral("https://h.example/fund?"), ApiKind::RechargeAcctPin);
    EXPECT_EQ(session.sHa2, u"kept");
    setHa2ForUrl(session, QStringLiteral("https://h.example/vantor/balance"), ApiKind::Balance);
    EXPECT_EQ(session.sHa2, Md5Hex(QStringLiteral("GET:/vantor/balance")));
}

TEST(digestResponse, FollowsTheAuthQopFormula)
{
    const QString ha1 = Md5Hex(QStringLiteral("vantortelecom:kalimbara.example:wQ7tLmZ2xVnP4kHc"));
    // Checked on its own, so that a failure below points at the response formula and not at this
    // input.
    EXPECT_EQ(ha1, u"43a236c1ee7bff16d4bb079645150b72");
    EXPECT_EQ(digestResponse(ha1, QStringLiteral("abc123"), QStringLiteral("00000002"), QStringLiteral("00001F40"),
                             Md5Hex(QStringLiteral("GET:/vantor/balance"))),
              u"148fe58a93c03224afb7b5461d15f221");
}

namespace
{
    class ApiUrlTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            state.settings.UserId = QStringLiteral("15551234567");
            state.settings.Password = QStringLiteral("p&ss=1");
            state.apiClient.session.sSessionId = QStringLiteral("S1");
            state.apiClient.session.sResponse = QStringLiteral("R");
            state.apiClient.session.sNc = QStringLiteral("00000002");
            state.apiClient.session.sCnonce = QStringLiteral("00001F40");
            state.identity.setAppVersion(QStringLiteral("1.0.1"));
            state.identity.OsVersion = QStringLiteral("2.6.1.0");
        }

        // Must stay declared before the reference below, which is initialised from it. Calling
        // fixture.reset() in a test would destroy the ProgramState that the reference names.
        StateFixture fixture;
        ProgramState &state = fixture.state();
    };
}

TEST_F(ApiUrlTest, EveryKindBuildsItsQueryEncodingOnlyWhatAUrlCannotCarry)
{
    const QString credentials = QStringLiteral("?account=15551234567&pin=p&ss=1&session_id=S1&response=R&nc=00000002&cnonce=00001F40");
    // One query with every field filled goes to all kinds, so the comparisons also prove that a
    // kind leaves out the fields it does not use.
    ApiQuery query;
    query.cdrOffset = 30;
    query.destination = QStringLiteral(" 4420 ");
    query.coupon = QStringLiteral(" C 1 ");
    const QString base = QStringLiteral("https://h/x");
    EXPECT_EQ(buildApiUrl(state, base, ApiKind::Balance, query), base + credentials);
    EXPECT_EQ(buildApiUrl(state, base, ApiKind::LastCallDetail, query), base + credentials);
    EXPECT_EQ(buildApiUrl(state, base, ApiKind::RechargeAcctPin, query), base + credentials);
    EXPECT_EQ(buildApiUrl(state, base, ApiKind::Cdr, query), base + credentials + QStringLiteral("&count=15&offset=30"));
    EXPECT_EQ(buildApiUrl(state, base, ApiKind::DestRate, query), base + credentials + QStringLiteral("&destination=4420"));
    // The outer blanks of the coupon are trimmed and only the inner one becomes %20.
    EXPECT_EQ(buildApiUrl(state, base, ApiKind::RechargeCoupon, query), base + credentials + QStringLiteral("&coupon=C%201"));
    EXPECT_EQ(buildApiUrl(state, QStringLiteral("  https://h/x"), ApiKind::Balance, query), base + credentials);

    // Blanks, control characters and non-ASCII text are encoded; "&", "%", "#" and the rest go as typed.
    state.settings.Password = QStringLiteral("a b\t\u00e9&%#+");
    // The tab turns into %09, and the accented letter, two bytes in UTF-8, into %C3%A9.
    EXPECT_TRUE(buildApiUrl(state, base, ApiKind::Balance, query).contains(QStringLiteral("&pin=a%20b%09%C3%A9&%#+&session_id=")));
}

TEST_F(ApiUrlTest, ProvisioningSendsTheIdentityAndModeOnlyWhenSet)
{
    const QString expected = QStringLiteral("https://h/vantor/provision?version=1.0.1&platform_id=winpc&os_name=windows"
                                            "&os_version=2.6.1.0&brand=kalimbara&session_id=S1&response=R&nc=00000002&cnonce=00001F40");
    // This base already ends in a question mark, and no second one is added. Account and pin are
    // absent from this kind.
    EXPECT_EQ(buildApiUrl(state, QStringLiteral("https://h/vantor/provision?"), ApiKind::Provision, {}), expected);
    state.settings.Mode = QStringLiteral("beta");
    EXPECT_EQ(buildApiUrl(state, QStringLiteral("https://h/vantor/provision?"), ApiKind::Provision, {}),
              expected + QStringLiteral("&mode=beta"));
    EXPECT_EQ(state.identity.UserAgent, u"kalimbara winpc/1.0.1");
}

TEST_F(ApiUrlTest, AuthenticationMessages)
{
    // The first message must not carry the nonce even though the session already holds one; the
    // second sends it with the digest values.
    state.apiClient.session.sNonce = QStringLiteral("N1");
    EXPECT_EQ(auth1Url(state, QStringLiteral("https://h/auth")), u"https://h/auth?username=vantortelecom");
    EXPECT_EQ(auth2Url(state, QStringLiteral("https://h/auth")),
              u"https://h/auth?username=vantortelecom&nonce=N1&response=R&nc=00000002&cnonce=00001F40");
}

TEST_F(ApiUrlTest, RotationKeepsTheCyclicOrder)
{
    const QStringList abcd = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")};
    // In the row with two equal entries the later A, at index 2, leads: A, C, then A, B. Starting
    // from the first A would have left the list as it was.
    const struct
    {
        QStringList list;
        QString entry;
        QStringList expected;
    } cases[] = {
        {abcd, QStringLiteral("C"), {QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("A"), QStringLiteral("B")}},
        {abcd, QStringLiteral("A"), abcd},
        {abcd, QStringLiteral("D"), {QStringLiteral("D"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}},
        // Not in the list: it takes the first place.
        {abcd, QStringLiteral("X"), {QStringLiteral("X"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")}},
        // Two equal entries: the later one is the working position.
        {{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("C")}, QStringLiteral("A"),
         {QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("B")}},
    };
    for (const auto &c : cases)
    {
        // Set anew for each case, because the rotation changes the list in place.
        state.config.CallHistoryUrls = c.list;
        RotateServerList(state, QStringLiteral("CDR"), c.entry);
        EXPECT_EQ(state.config.CallHistoryUrls, c.expected) << c.entry.toStdString();
    }

    // The balance list keeps its order even when the entry named is not the first.
    state.config.BalanceUrls = abcd;
    RotateServerList(state, QStringLiteral("BALANCE"), QStringLiteral("C"));
    EXPECT_EQ(state.config.BalanceUrls, abcd);
}

TEST_F(ApiUrlTest, RotatingAnEmptyListIsLoggedAndChangesNothing)
{
    state.settings.Debug = QStringLiteral("1");
    state.log.WriteLogMarker(QStringLiteral("start"));
    state.config.EncryptionServers.clear();
    // An unknown entry takes the first place of a filled list, but an empty list must not gain it.
    RotateServerList(state, QStringLiteral("ENCRYPTION"), QStringLiteral("10.0.0.1:5070"));
    EXPECT_TRUE(state.config.EncryptionServers.isEmpty());
    QFile file(state.log.folder() + u'/' + state.log.dailyFileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The message must have reached the file by the time RotateServerList returns, since nothing
    // here flushes the log.
    EXPECT_TRUE(file.readAll().contains("Error Arranging Arrays-----ENCRYPTION------"));
}
