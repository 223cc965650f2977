// The engine's own thread (EngineThread) with a stand-in for the engine's
// loop, and the thread rules that the real engine checks on every call.
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/engine/engine_thread.h"
#include "core/engine/linphone_engine.h"
#include "core/engine/thread_rule.h"

namespace
{
    using namespace std::chrono_literals;

    // A stall bound only: every wait below ends on a condition long before.
    constexpr auto stall = 30s;

    // Waits on another thread's progress, which has no signal of its own.
    bool eventually(const std::function<bool()> &condition)
    {
        const auto end = std::chrono::steady_clock::now() + stall;
        while (!condition())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    // A gate a routine waits at until the test opens it.
    class Gate
    {
    public:
        void open()
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
            m_changed.notify_all();
        }
        bool wait()
        {
            std::unique_lock lock(m_mutex);
            return m_changed.wait_for(lock, stall, [this] { return m_open; });
        }

    private:
        std::mutex m_mutex;
        std::condition_variable m_changed;
        bool m_open = false;
    };

    // What the routines did, in the order they did it.
    class Journal
    {
    public:
        void add(std::string entry)
        {
            std::lock_guard lock(m_mutex);
            m_entries.push_back(std::move(entry));
        }
        std::vector<std::string> entries()
        {
            std::lock_guard lock(m_mutex);
            return m_entries;
        }

    private:
        std::mutex m_mutex;
        std::vector<std::string> m_entries;
    };

    // The engine's loop as EngineThread sees it: a pass sleeps until the
    // deadline unless interrupted, like belle-sip's main loop, and an
    // interrupt that comes before the sleep still ends it.
    class SleepingLoop
    {
    public:
        explicit SleepingLoop(std::chrono::milliseconds deadline)
            : m_deadline(deadline)
        {
        }

        EngineThread::Loop loop()
        {
            return {[this] { pass(); }, [this] { interrupt(); }};
        }
        bool sleeping() const { return m_sleeping; }
        // Passes that slept to their deadline: a wake that did not arrive.
        int sleptThrough() const { return m_sleptThrough; }

    private:
        void pass()
        {
            std::unique_lock lock(m_mutex);
            m_sleeping = true;
            if (!m_changed.wait_for(lock, m_deadline, [this] { return m_interrupted; }))
                ++m_sleptThrough;
            m_interrupted = false;
            m_sleeping = false;
        }
        void interrupt()
        {
            std::lock_guard lock(m_mutex);
            m_interrupted = true;
            m_changed.notify_all();
        }

        const std::chrono::milliseconds m_deadline;
        std::mutex m_mutex;
        std::condition_variable m_changed;
        bool m_interrupted = false;
        std::atomic<bool> m_sleeping{false};
        std::atomic<int> m_sleptThrough{0};
    };

    // Holds the engine's thread inside a routine, so that others queue behind it.
    class HeldThread
    {
    public:
        explicit HeldThread(EngineThread &thread, Journal &journal)
            : m_thread(thread)
        {
            m_holder = std::thread([this, &journal] {
                m_thread.run([this, &journal] {
                    journal.add("held");
                    m_holding = true;
                    m_gate.wait();
                });
            });
            EXPECT_TRUE(eventually([this] { return m_holding.load(); }));
        }
        ~HeldThread() { release(); }

        // Inside the held routine: true once a routine was handed in since
        // the last look (the engine's loop would not sleep now).
        bool routineWaiting()
        {
            return eventually([this] { return m_thread.takeWakeRequest(); });
        }

        void release()
        {
            m_gate.open();
            if (m_holder.joinable())
                m_holder.join();
        }

    private:
        EngineThread &m_thread;
        Gate m_gate;
        std::atomic<bool> m_holding{false};
        std::thread m_holder;
    };

    TEST(EngineThread, RunCarriesTheRoutineToItsThreadAndReturnsWhenItIsDone)
    {
        EngineThread thread;
        std::thread::id ranOn;
        bool onThreadInside = false;
        bool nestedRanInside = false;
        thread.run([&] {
            ranOn = std::this_thread::get_id();
            onThreadInside = thread.onThread();
            // From a routine (or a callback) run() goes on at once, on the same thread.
            thread.run([&] { nestedRanInside = thread.onThread(); });
        });
        EXPECT_EQ(ranOn, thread.id());
        EXPECT_NE(ranOn, std::this_thread::get_id());
        EXPECT_TRUE(onThreadInside);
        EXPECT_TRUE(nestedRanInside);
        EXPECT_FALSE(thread.onThread());
    }

    // Routines from several threads run one at a time in the order they were
    // handed in, with or without the engine's loop between them.
    TEST(EngineThread, RoutinesRunOneAfterAnotherInTheOrderHandedIn)
    {
        for (const bool withLoop : {false, true})
        {
            SCOPED_TRACE(withLoop ? "with the engine's loop" : "waiting for routines only");
            // The loop outlives the thread that calls it.
            SleepingLoop sleeper(stall);
            EngineThread thread;
            if (withLoop)
                thread.run([&] { thread.setLoop(sleeper.loop()); });
            Journal journal;
            std::vector<std::thread> callers;
            {
                HeldThread held(thread, journal);
                for (const std::string name : {"first", "second", "third"})
                {
                    callers.emplace_back([&thread, &journal, name] { thread.run([&] { journal.add(name); }); });
                    ASSERT_TRUE(held.routineWaiting()) << name;
                }
            }
            for (std::thread &caller : callers)
                caller.join();
            EXPECT_EQ(journal.entries(), (std::vector<std::string>{"held", "first", "second", "third"}));
            EXPECT_EQ(sleeper.sleptThrough(), 0);
        }
    }

    // The engine's loop sleeps until its next deadline; a routine handed in
    // meanwhile interrupts the sleep instead of waiting for it to end.
    TEST(EngineThread, ARoutineHandedInWhileTheLoopSleepsWakesItAtOnce)
    {
        SleepingLoop sleeper(stall);
        EngineThread thread;
        thread.run([&] { thread.setLoop(sleeper.loop()); });
        for (int round = 0; round < 20; ++round)
        {
            ASSERT_TRUE(eventually([&] { return sleeper.sleeping(); }));
            bool ran = false;
            thread.run([&] { ran = true; });
            EXPECT_TRUE(ran);
            ASSERT_EQ(sleeper.sleptThrough(), 0) << "round " << round;
        }
        // The loop taken away: the thread waits for routines alone, and still wakes for one.
        thread.run([&] { thread.setLoop({}); });
        bool ran = false;
        thread.run([&] { ran = true; });
        EXPECT_TRUE(ran);
    }

    // A routine that throws hands its failure to its own caller; the thread
    // goes on with the next routine.
    TEST(EngineThread, ARoutineThatThrowsFailsItsCallerAloneAndTheThreadGoesOn)
    {
        EngineThread thread;
        Journal journal;
        std::optional<std::string> failure;
        std::thread other;
        {
            HeldThread held(thread, journal);
            other = std::thread([&] {
                try
                {
                    thread.run([] { throw std::runtime_error("engine refused"); });
                }
                catch (const std::runtime_error &error)
                {
                    failure = error.what();
                }
            });
            ASSERT_TRUE(held.routineWaiting());
            std::thread next([&] { thread.run([&] { journal.add("after the failure"); }); });
            ASSERT_TRUE(held.routineWaiting());
            held.release();
            next.join();
        }
        other.join();
        EXPECT_EQ(failure, "engine refused");
        EXPECT_EQ(journal.entries(), (std::vector<std::string>{"held", "after the failure"}));
        EXPECT_THROW(thread.run([] { throw std::logic_error("again"); }), std::logic_error);
        bool ran = false;
        thread.run([&] { ran = true; });
        EXPECT_TRUE(ran);
    }

    // Stopping (the destructor) while routines wait: each of them still runs
    // and its caller returns; then the thread ends, its loop interrupted.
    TEST(EngineThread, StoppingRunsTheRoutinesThatWaitAndReturnsTheirCallers)
    {
        SleepingLoop sleeper(stall);
        auto thread = std::make_unique<EngineThread>();
        thread->run([&] { thread->setLoop(sleeper.loop()); });
        Journal journal;
        std::vector<std::thread> callers;
        std::thread stopper;
        {
            HeldThread held(*thread, journal);
            for (const std::string name : {"first", "second"})
            {
                callers.emplace_back([&thread, &journal, name] { thread->run([&] { journal.add(name); }); });
                ASSERT_TRUE(held.routineWaiting()) << name;
            }
            stopper = std::thread([&] { thread.reset(); });
            // The destructor asks the thread to wake, as a routine does.
            ASSERT_TRUE(held.routineWaiting());
        }
        for (std::thread &caller : callers)
            caller.join();
        stopper.join();
        EXPECT_EQ(thread, nullptr);
        EXPECT_EQ(journal.entries(), (std::vector<std::string>{"held", "first", "second"}));
        EXPECT_EQ(sleeper.sleptThrough(), 0);
    }

    // Replaces the tests' own breach handler (which fails the test) with one
    // that records, for as long as it lives.
    class BreachRecorder
    {
    public:
        BreachRecorder()
            : m_previous(ThreadRule::setBreachHandler([this](const char *routine, const char *thread) {
                std::lock_guard lock(m_mutex);
                m_breaches.push_back(std::string(routine) + " outside " + thread);
            }))
        {
        }
        ~BreachRecorder() { ThreadRule::setBreachHandler(std::move(m_previous)); }
        Q_DISABLE_COPY_MOVE(BreachRecorder)

        std::vector<std::string> take()
        {
            std::lock_guard lock(m_mutex);
            return std::exchange(m_breaches, {});
        }

    private:
        std::mutex m_mutex;
        std::vector<std::string> m_breaches;
        ThreadRule::BreachHandler m_previous;
    };

    // Every routine of the caller's side refuses on another thread, and every
    // callback of the engine's side refuses on the caller's: the call does
    // nothing, answers "none" and is reported.
    TEST(EngineThreadRules, ACallOnTheWrongThreadIsRefusedAndReported)
    {
        QTemporaryDir folder;
        LinphoneEngine engine(folder.path(), [](const QString &) {});
        EngineThread stranger;

        struct Case
        {
            const char *breach;
            std::function<bool()> callRefused; // makes the call; true when its answer is "none"
        };
        const std::vector<Case> cases = {
            {"LinphoneEngine::GetLastEvent outside caller",
             [&] {
                 int code = -1, cause = -1;
                 bool taken = true;
                 stranger.run([&] { taken = engine.GetLastEvent(code, cause); });
                 return !taken && code == -1 && cause == -1;
             }},
            {"LinphoneEngine::SetResponse outside caller",
             [&] {
                 VoiceEngine::Handle call = 7;
                 stranger.run([&] { engine.SetResponse(0, call); });
                 return call == 0;
             }},
            {"LinphoneEngine::GetCallerid outside caller",
             [&] {
                 char character = 0;
                 stranger.run([&] { character = engine.GetCallerid(0); });
                 return character == '*';
             }},
            {"LinphoneEngine::onCallState outside engine",
             [&] {
                 engine.onCallState(nullptr, 0);
                 return true;
             }},
            {"LinphoneEngine::onRegistrationState outside engine",
             [&] {
                 engine.onRegistrationState(nullptr, 0);
                 return true;
             }},
        };
        BreachRecorder recorder;
        for (const Case &c : cases)
        {
            SCOPED_TRACE(c.breach);
            // Twice: refused each time, however often it was reported before.
            for (int time = 0; time < 2; ++time)
            {
                EXPECT_TRUE(c.callRefused());
                EXPECT_EQ(recorder.take(), std::vector<std::string>{c.breach});
            }
        }
        // On their own threads the same routines are no breach.
        int code = 0, cause = 0;
        EXPECT_FALSE(engine.GetLastEvent(code, cause));
        VoiceEngine::Handle call = 7;
        engine.SetResponse(0, call);
        EXPECT_EQ(call, 0);
        EXPECT_EQ(engine.GetCallerid(0), '*');
        EXPECT_EQ(recorder.take(), std::vector<std::string>{});
    }
}
