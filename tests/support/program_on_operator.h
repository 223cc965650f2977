#pragma once

#include <qcoro/qcorotask.h>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <type_traits>

#include "app/program.h"
#include "core/engine/linphone_engine.h"
#include "support/fake_operator.h"
#include "support/scripted_engine.h"
#include "test_support.h"

// The program as the window tests start it: over the fake operator, in
// folders of the test's own, on the scripted engine or the real one. A fixture
// derives from it (or a test holds one). The steps that check stop the test
// on failure: a caller that goes on after one wraps it in ASSERT_NO_FATAL_FAILURE.
template <typename Engine = ScriptedEngine> class ProgramOnOperator
{
public:
    // The fake operator's own arguments (servers, options), when not its defaults.
    template <typename... OperatorArguments>
    explicit ProgramOnOperator(OperatorArguments &&...arguments)
        : service(std::forward<OperatorArguments>(arguments)...)
    {
    }

    // Stops the test unless the operator runs; keeps the program off the session
    // bus, so its notices reach no desktop (the desktop's test has a bus of its
    // own and checks the operator itself).
    void requireOperatorWithoutBus()
    {
        ASSERT_TRUE(service.started()) << service.startError().toStdString();
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    // New folders whose service file names the operator, with this settings
    // file, and an engine over them; the audio wizard counts as done unless
    // the settings name it. Called again, it starts over.
    ProgramState &freshState(const QString &settings = {})
    {
        program.reset();
        engine.reset();
        fixture = std::make_unique<StateFixture>(service.writeServiceFile(folder.path()));
        if (!settings.isEmpty())
            fixture->writeSettingsFileText(settings.toUtf8());
        if (!settings.contains(QStringLiteral("AUDIO_WIZARD")))
            fixture->markAudioTuned();
        if constexpr (std::is_same_v<Engine, LinphoneEngine>)
            engine = std::make_unique<LinphoneEngine>(fixture->path(QStringLiteral("engine")), nullptr);
        else
            engine = std::make_unique<Engine>();
        return fixture->state();
    }

    // The program built over the fresh state and its start run to the login form.
    void startToLogin()
    {
        program = std::make_unique<Program>(fixture->state(), *engine);
        ASSERT_EQ(QCoro::waitFor(program->run()), ProgramStart::Outcome::LoginShown);
    }

    FakeOperator service;
    QTemporaryDir folder;
    std::unique_ptr<StateFixture> fixture;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Program> program;
};
