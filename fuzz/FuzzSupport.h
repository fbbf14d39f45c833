#pragma once

// What every fuzz target shares: the setup the program's code paths need (a Qt application on the
// offscreen platform, private configuration folders), a folder of the run's own for the files a
// target writes, and a reader of the input's leading choice bytes.
//
// Each target defines LLVMFuzzerInitialize to call Fuzz::Init, then LLVMFuzzerTestOneInput.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace Fuzz {

// Once, before the first input: QT_QPA_PLATFORM=offscreen, HOME and the XDG configuration, data,
// cache and runtime folders inside the run's folder (so nothing touches the account's own files),
// and a QCoreApplication that lives as long as the run.
void Init();

// The run's own folder, removed when the run ends normally.
QString WorkDir();

// Writes the bytes to WorkDir()/name, replacing the file; its path.
QString WriteFile(const QString &name, const QByteArray &bytes);

// The input taken from the front: choice bytes first, the rest as the document.
class TInput
{
public:
    TInput(const uint8_t *data, size_t size) : FData(data), FSize(size) {}

    // The next byte; 0 when none is left.
    uint8_t Byte()
    {
        if (FPos >= FSize)
            return 0;
        return FData[FPos++];
    }
    // Everything not taken yet.
    QByteArray Rest() const
    {
        return QByteArray(reinterpret_cast<const char *>(FData + FPos), qsizetype(FSize - FPos));
    }

private:
    const uint8_t *FData;
    size_t FSize;
    size_t FPos = 0;
};

} // namespace Fuzz

// The two entry points libFuzzer calls.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
