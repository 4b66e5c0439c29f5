// Root of every object that can describe itself as an XML element: the
// connection arguments, the file references, the command documents and the
// command wrapper.
#ifndef ORVO4_ICONSOLEMODEXMLINTERFACE_H
#define ORVO4_ICONSOLEMODEXMLINTERFACE_H

#include <QDomDocument>
#include <QDomElement>

class IConsoleModeXMLInterface
{
public:
    virtual ~IConsoleModeXMLInterface() = default;

    // Reads the object's settings from its element under the given parent.
    virtual void loadXML(const QDomElement& parentElement) = 0;
    // Appends an element describing the object to the given parent.
    virtual void saveXML(QDomDocument& document, QDomElement& parentElement) = 0;

protected:
    IConsoleModeXMLInterface() = default;
    IConsoleModeXMLInterface(const IConsoleModeXMLInterface&) = default;
    IConsoleModeXMLInterface& operator=(const IConsoleModeXMLInterface&) = default;
};

#endif // ORVO4_ICONSOLEMODEXMLINTERFACE_H
