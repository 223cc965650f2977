/*
 * Turns the provisioning servers' XML answer into the program's configuration. provisionAPIZCall
 * has walkServerList fetch an answer, then a Filler copies it element by element into state.config
 * and state.settings. The first fault makes the remaining Filler calls do nothing, so they follow
 * one another unguarded and failed() is asked only before something is stored or returned. Nothing
 * is rolled back: after a fault the configuration holds new values up to that element and old ones
 * from there on.
 */
#include "core/api/provisioning.h"

#include <optional>

#include "core/api/server_walk.h"
#include "core/state/program_state.h"
#include "core/settings/setting_names.h"
#include "core/foundation/scrambler.h"
#include "core/foundation/vb_number.h"

namespace
{
    // Reads the answer in its fixed order; the first fault stops the filling.
    class Filler
    {
    public:
        explicit Filler(const XmlAnswer &xml)
            : m_xml(xml)
        {
        }

        bool failed() const { return m_result.malformed(); }
        ProvisionResult result() const { return m_result; }

        // One or more occurrences; the list is replaced whole.
        void list(const char *xpath, QStringList &target, const QString &suffix = {}, bool dropSipPrefix = false)
        {
            if (failed())
                return;
            // Works on a local list, so an answer without entries leaves the target's old ones in
            // place.
            QStringList texts = m_xml.texts(xpath);
            if (texts.isEmpty())
                return fail(ProvisionError::emptyList, xpath);
            for (QString &text : texts)
            {
                // Removes the text wherever it occurs, in lower case only: "sip:host" becomes
                // "host", while "SIP:host" stays.
                if (dropSipPrefix)
                    text.remove(QStringLiteral("sip:"), Qt::CaseSensitive);
                text += suffix;
            }
            target = texts;
        }

        // Exactly one occurrence.
        void text(const char *xpath, QString &target)
        {
            if (failed())
                return;
            // An element that is present but empty passes and empties the target; only a missing
            // one is an error.
            if (!m_xml.has(xpath))
                return fail(ProvisionError::missingElement, xpath);
            target = m_xml.text(xpath);
        }

        // At most one occurrence: a missing one leaves the target as it was.
        bool optionalText(const char *xpath, QString &target)
        {
            if (failed() || !m_xml.has(xpath))
                return false;
            target = m_xml.text(xpath);
            return true;
        }

        // whenEmpty: the value an empty text stands for; without it an empty text is no number.
        void number(const char *xpath, qint32 &target, std::optional<qint32> whenEmpty, bool required)
        {
            QString value;
            if (required)
                text(xpath, value);
            else if (!optionalText(xpath, value))
                return;
            if (failed())
                return;
            // An empty api_timestamp thus becomes 0, while an empty last_call delay, passed with
            // nullopt, goes on to the parser and is refused.
            if (value.isEmpty() && whenEmpty)
            {
                target = *whenEmpty;
                return;
            }
            const ParsedNumber parsed = parseInt32(value);
            if (parsed.error == NumberError::NotANumber)
                return fail(ProvisionError::notANumber, xpath);
            if (parsed.error == NumberError::OutOfRange)
                return fail(ProvisionError::outOfRange, xpath);
            target = parsed.value;
        }

    private:
        // "//sip/server" is reported as "sip/server"; ok stays false.
        void fail(int number, const char *xpath)
        {
            m_result.errorNumber = number;
            m_result.errorElement = QString::fromLatin1(xpath).remove(QStringLiteral("//"));
        }

        // Held by reference: the XmlAnswer must outlive the Filler, as walk.xml does in
        // provisionAPIZCall.
        const XmlAnswer &m_xml;
        ProvisionResult m_result;
    };
}

QCoro::Task<ProvisionResult> provisionAPIZCall(ProgramState &state)
{
    if (state.apiClient.session.sSessionId.isEmpty())
        co_return ProvisionResult::success();

    const WalkResult walk = co_await walkServerList(state, ApiKind::Provision);
    if (walk.stoppedForExit)
    {
        ProvisionResult stopped;
        stopped.stoppedForExit = true;
        co_return stopped;
    }
    if (!walk.succeeded)
    {
        state.log.WriteLog(
            QStringLiteral("---------------------UNABLE TO RETRIEVE VARIOUS API URLS-------------------"));
        // Not ok, yet with error number 0: that tells a walk without a usable answer from a
        // malformed answer.
        co_return ProvisionResult{};
    }
    state.log.WriteLog(LogDashes);

    ServiceConfig &config = state.config;
    Settings &settings = state.settings;
    Filler fill(walk.xml);
    fill.list("//encryption/server", config.EncryptionServers, {}, true);
    fill.list("//provision/url", config.ProvisionUrls, QStringLiteral("?"));
    fill.list("//auth/url", config.AuthUrls);
    fill.list("//sip/server", config.SipServers, {}, true);
    // optionalText is true for an empty element too, so that one brings in the default, while a
    // missing element keeps the earlier codecs.
    if (fill.optionalText("//sip/codec", config.sCodec) && config.sCodec.isEmpty())
        config.sCodec = QStringLiteral("g729 g723");
    fill.text("//provision/refresh", config.sRefresh);
    fill.number("//api_timestamp", config.intProvisionTimestamp, 0, true);
    fill.list("//balance/url", config.BalanceUrls);
    fill.list("//destination_rate/url", config.DestinationRateUrls);
    fill.list("//call_history/url", config.CallHistoryUrls);
    fill.list("//last_call/url", config.LastCallUrls);
    fill.list("//funding/url", config.FundingUrls);
    fill.optionalText("//update/latest_version", config.sLatestVersion);
    fill.optionalText("//update/minimum_version", config.sMinimumVersion);
    fill.number("//http/connect_timeout", settings.ConnectTimeout, defaultConnectTimeout, false);
    fill.number("//http/receive_timeout", settings.ReceiveTimeout, defaultReceiveTimeout, false);
    // Checked before storing, so that an answer with a fault up to here changes no stored setting.
    if (fill.failed())
        co_return fill.result();

    settings.ConnectTimeout = sensibleTimeout(settings.ConnectTimeout, defaultConnectTimeout);
    settings.ReceiveTimeout = sensibleTimeout(settings.ReceiveTimeout, defaultReceiveTimeout);
    storeSetting(state.store, SettingName::connectTimeout, QString::number(settings.ConnectTimeout));
    storeSetting(state.store, SettingName::receiveTimeout, QString::number(settings.ReceiveTimeout));

    // A missing download list ends the call with the time-outs already stored but the two URL
    // lists not.
    fill.list("//update/download", config.DownloadUrls);
    if (fill.failed())
        co_return fill.result();

    for (const auto &[name, urls] : {std::pair{SettingName::provisionUrls, &config.ProvisionUrls},
                                     std::pair{SettingName::authUrls, &config.AuthUrls}})
    {
        // A list too long to store is only logged; the program goes on with the full list in
        // state.config.
        if (!storeUrlList(state.settingsContext(), name, *urls))
            state.log.WriteLog(QString::fromLatin1(name) + QStringLiteral(" not stored: longer than a setting can hold"));
    }

    // A fault in this last group is still returned, though the storing above has been done by
    // then.
    fill.text("//about/content", config.sAboutContent);
    fill.text("//faq/content", config.sFaqContent);
    fill.number("//last_call/delay", config.intLastCallDelay, std::nullopt, true);
    if (fill.failed())
        co_return fill.result();
    co_return ProvisionResult::success();
}
