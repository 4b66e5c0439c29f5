// Output the engine writes: a file path, or a 2 MiB block of this program's
// memory that the engine fills with its reply. Copies share one block, also
// when they were made before the block was created.
#ifndef ORVO4_XMLTARGETFILEASSISTANT_H
#define ORVO4_XMLTARGETFILEASSISTANT_H

#include "XML/CmdGenerator/XMLFileAssistant.h"

#include <memory>

class XMLTargetFileAssistant : public XMLFileAssistant
{
public:
    static constexpr int kResultBlockSize = 0x200000;

    XMLTargetFileAssistant();
    XMLTargetFileAssistant(const XMLTargetFileAssistant&) = default;
    XMLTargetFileAssistant& operator=(const XMLTargetFileAssistant&) = default;
    ~XMLTargetFileAssistant() override;

    // Creates the zero-filled block on first use; lower-case hexadecimal without leading zeros.
    QString getAddressText() const override;
    QString getLengthText() const override;
    QString getElementName() const override;

    // The block up to its first zero byte as UTF-8; empty if the block was never created.
    QString getResultText() const;

private:
    struct ResultBlock;
    std::shared_ptr<ResultBlock> m_block;
};

#endif // ORVO4_XMLTARGETFILEASSISTANT_H
