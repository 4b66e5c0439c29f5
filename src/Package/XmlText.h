// Setting the text of a load-file element the way the load rewrites need it.
#ifndef ORVO4_XMLTEXT_H
#define ORVO4_XMLTEXT_H

#include <QDomElement>
#include <QString>

namespace XmlText {

// Sets the value of the element's first child when that is text; an element
// written empty ("<x/>") gets a text child instead of staying empty. A null
// element (a missing child) is left alone.
inline void set(QDomElement element, const QString& text)
{
    if (element.isNull()) {
        return;
    }
    QDomNode first = element.firstChild();
    if (first.isText()) {
        first.setNodeValue(text);
    } else if (first.isNull()) {
        element.appendChild(element.ownerDocument().createTextNode(text));
    } else {
        element.insertBefore(element.ownerDocument().createTextNode(text), first);
    }
}

} // namespace XmlText

#endif // ORVO4_XMLTEXT_H
