#pragma once

#include <QStringList>

struct ServiceConfig;

// The requests of the service API.
enum class ApiKind
{
    Auth1,
    Auth2,
    Provision,
    Balance,
    RechargeCoupon,
    RechargeAcctPin,
    Cdr,
    DestRate,
    LastCallDetail,
};

// Everything that tells one kind of request from another: its name in the log,
// its transport failure line, its digest path, and how its server list is walked.
struct ApiKindInfo
{
    ApiKind kind;
    const char *name;

    // Transport failure line: prefix, "4444" (or "(UNKNOWN)"), ")," and the
    // description, for some kinds followed by "-----" and the error number.
    const char *failurePrefix;
    bool failureLineHasNumber;
    bool failureCodeUnknown;

    // The path digested into HA2 when the URL shows none; nullptr: HA2 is left as it is.
    const char *defaultPath;
    bool alwaysDefaultPath;

    // The walk over the kind's server list.
    QStringList ServiceConfig::*list;
    const char *successXPath;
    int criticalCode;
    int badXmlCode;
    int invalidXmlCode;
    int blankCode;
    const char *badXmlText;
    const char *invalidXmlText;
    const char *rotationListName; // nullptr: the list keeps its order
    bool stopsWhenExiting;
    bool dashesAfterBlank;
};

const ApiKindInfo &kindInfo(ApiKind kind);
