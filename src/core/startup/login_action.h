#pragma once

#include <QString>

class LoginWalk;
class ProgramState;

// What the login form hands over when Login is pressed.
struct LoginInput
{
    QString userName;
    QString password;
    bool savePassword = false;
};

enum class LoginStart
{
    Started,       // the walk runs; its events end the login
    NoUserName,    // "Please Enter Username"
    NoPassword,    // "Please Enter Password"
};

// The Login button: stores the credentials as the box says, draws a new local
// SIP port and starts the walk. Boxes are tested before trimming, as the form
// always has: a name of blanks only is sent as the empty text.
LoginStart startLogin(ProgramState &state, LoginWalk &walk, const LoginInput &input);

// A local SIP port other than the current one. Ports below 1024 need
// privileges here, so the drawn 50-200 is taken above 5000.
int nextClientPort(int currentPort);

inline constexpr int clientPortBase = 5000;
