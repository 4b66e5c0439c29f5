#include "XML/CmdGenerator/XMLTargetFileAssistant.h"

#include <QByteArray>

#include <mutex>

// The block lives behind a holder made at construction, so copies taken
// before the first address request still end up naming the same memory.
struct XMLTargetFileAssistant::ResultBlock
{
    std::mutex mutex;
    std::unique_ptr<char[]> data;

    char* get()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!data) {
            data.reset(new char[kResultBlockSize]());
        }
        return data.get();
    }

    // Null while the block was never created.
    const char* peek()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return data.get();
    }
};

XMLTargetFileAssistant::XMLTargetFileAssistant() : m_block(std::make_shared<ResultBlock>()) {}

XMLTargetFileAssistant::~XMLTargetFileAssistant() = default;

QString XMLTargetFileAssistant::getAddressText() const
{
    return QString::number(reinterpret_cast<quintptr>(m_block->get()), 16);
}

QString XMLTargetFileAssistant::getLengthText() const
{
    return QString::number(kResultBlockSize, 16);
}

QString XMLTargetFileAssistant::getElementName() const
{
    return QStringLiteral("target-file");
}

QString XMLTargetFileAssistant::getResultText() const
{
    const char* data = m_block->peek();
    if (data == nullptr) {
        return QString();
    }
    // A reply that fills the whole block has no terminating zero; stop at the block's end.
    const size_t length = qstrnlen(data, kResultBlockSize);
    return QString::fromUtf8(data, static_cast<int>(length));
}
