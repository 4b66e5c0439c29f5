// Secure-link stand-in ("SLA_Challenge"): answers the download agent's
// challenge with the keyed digest the virtual device checks. The challenge
// form and the challenge result come from the virtual device's settings, so a
// test or a person configures library and device in one place.
//
// Built once as the library beside the program and once per variant that
// lacks one export (ORVO4_SLA_WITHOUT_<export>), for tests of a broken library.
#include "SecureLink.h"
#include "VirtualDevice.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

// The library's C interface and nothing else: the build hides every other
// symbol on Linux, and a Windows DLL exports only what is marked (the ordinals
// of the engine's two functions are pinned in SlaChallenge.def).
#if defined(_WIN32)
#define SLA_EXPORT extern "C" __declspec(dllexport)
#else
#define SLA_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// Answers stay valid until the end call: the host sends them after computing.
// Those never ended (a library without the end export) go with the library.
// The end call with a null answer frees every answer held, since a real library
// has no handle to tell one exchange's answers from another's: a challenge while
// an answer is still out is a violation the host must not commit, because the
// end of either exchange frees the other's answer too.
struct Answers
{
    std::set<unsigned char*> blocks;
    ~Answers()
    {
        for (unsigned char* block : blocks) {
            std::free(block);
        }
    }
};
std::mutex answersMutex;
Answers answers;

DeviceSettings deviceSettings()
{
    return VirtualDevice(VirtualDevice::folderFromEnvironment()).settings();
}

// Recorded where every test reads it; the challenge is still answered, so the
// host goes on and its test fails on the record rather than on a broken exchange.
void checkNoAnswerOut(const char* function)
{
    std::size_t out = 0;
    {
        std::lock_guard<std::mutex> lock(answersMutex);
        out = answers.blocks.size();
    }
    if (out > 0) {
        VirtualDevice::logViolation(VirtualDevice::folderFromEnvironment(), QStringList(),
                                    QStringLiteral("sla-challenge-while-answer-out"),
                                    QStringLiteral("%1 with %2 answer(s) not yet ended")
                                        .arg(QLatin1String(function))
                                        .arg(out));
    }
}

int challenge(const char* function, const unsigned char* input, unsigned int inputLength,
              unsigned char** output, unsigned int* outputLength)
{
    checkNoAnswerOut(function);
    if (!output || !outputLength) {
        return 1;
    }
    *output = nullptr;
    *outputLength = 0;
    if (!input || inputLength == 0) {
        return 2;
    }
    const int configured = static_cast<int>(deviceSettings().number(QStringLiteral("sla_challenge_status")));
    if (configured != 0) {
        return configured;
    }
    const QByteArray answer =
        SecureLink::answer(QByteArray(reinterpret_cast<const char*>(input), static_cast<int>(inputLength)));
    auto* block = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(answer.size())));
    if (!block) {
        return 3;
    }
    std::memcpy(block, answer.constData(), static_cast<size_t>(answer.size()));
    std::lock_guard<std::mutex> lock(answersMutex);
    answers.blocks.insert(block);
    *output = block;
    *outputLength = static_cast<unsigned int>(answer.size());
    return 0;
}

// A given answer is released; a null one releases every answer still held.
int challengeEnd(unsigned char* output)
{
    std::lock_guard<std::mutex> lock(answersMutex);
    if (output) {
        if (answers.blocks.erase(output)) {
            std::free(output);
        }
        return 0;
    }
    for (unsigned char* block : answers.blocks) {
        std::free(block);
    }
    answers.blocks.clear();
    return 0;
}

} // namespace

#ifndef ORVO4_SLA_WITHOUT_SLA_Feature_Config
// The challenge form the host builds: 1, 2 or anything else (see SecureLink.h).
SLA_EXPORT int SLA_Feature_Config(void)
{
    return static_cast<int>(deviceSettings().number(QStringLiteral("sla_form"), 1));
}
#endif

#ifndef ORVO4_SLA_WITHOUT_DA_SLA_Challenge
SLA_EXPORT int DA_SLA_Challenge(void* /*reserved*/, const unsigned char* input, unsigned int inputLength,
                                unsigned char** output, unsigned int* outputLength)
{
    return challenge("DA_SLA_Challenge", input, inputLength, output, outputLength);
}
#endif

#ifndef ORVO4_SLA_WITHOUT_DA_SLA_Challenge_END
SLA_EXPORT int DA_SLA_Challenge_END(void* /*reserved*/, unsigned char* output)
{
    return challengeEnd(output);
}
#endif

// The two functions of the engine's callback blocks (ordinals 1 and 2 of the
// vendor's library; exported by name too).
#ifndef ORVO4_SLA_WITHOUT_SLA_Challenge
SLA_EXPORT int SLA_Challenge(void* /*user_arg*/, const unsigned char* input, unsigned int inputLength,
                             unsigned char** output, unsigned int* outputLength)
{
    return challenge("SLA_Challenge", input, inputLength, output, outputLength);
}
#endif

#ifndef ORVO4_SLA_WITHOUT_SLA_Challenge_END
SLA_EXPORT int SLA_Challenge_END(void* /*user_arg*/, unsigned char* output)
{
    return challengeEnd(output);
}
#endif
