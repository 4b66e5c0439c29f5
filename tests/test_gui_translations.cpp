// The embedded translation catalogs: English translates, Korean is the source.
// Besides lookups of chosen rows, the English catalogue is checked against the
// program's sources: every (context, source text) it carries must be one the
// code passes to tr() or QCoreApplication::translate(), so a typo on either side
// shows up as a message that is never found.
#include "BuildSettings.h"
#include "Cmd/FailureCatalogue.h"
#include "Ui_MainWindow.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QMainWindow>
#include <QSet>
#include <QTranslator>
#include <QVector>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QtTest>
#include <algorithm>

namespace {

// One message element of the catalogue template, filled by readCatalogue. Either translation or
// numerusForms carries the target text, depending on numerus, so a check has to look at numerus
// before it reads one of them.
struct CatalogueMessage
{
    QString context;
    QString source;
    QString translation;
    QString translationType; // empty for a finished translation
    // A message with a count (%n): its singular and plural forms instead of one translation.
    bool numerus = false;
    QStringList numerusForms;
};

using Key = QPair<QString, QString>; // context, source text

// Texts the code passes to the translation functions, with where they are.
using Uses = QHash<Key, QStringList>;

// The catalogue rows that no code shows at present; the catalogue carries them
// all the same. Written out here, so a typo in one of them still shows.
const QSet<Key>& rowsWithoutUse()
{
    // A row listed here is excused when everyMessageIsAskedForByTheCode finds no use for it. The
    // same test also demands that each listed row is still in the catalogue, so removing a row
    // there means removing it here too. Both parts must match exactly, including line breaks and
    // spaces.
    static const QSet<Key> rows = {
        {"DownloadWidget", "업데이트"},
        {"MainWindow", "업데이트 불가"},
        {"MainWindow", "프로그램 오류"},
        {"MainWindow", "프로그램에 문제가 발생했습니다.\n홈페이지에서 최신 버전을 다시 다운로드 해주세요."},
        {"MainWindow", "일시적인 오류가 발생했습니다.\n다음에 다시 시도해 주세요."},
        {"MainWindow", "서버에 연결할 수 없습니다.\n네트워크 연결을 확인하신 후 다시 시도하세요."},
        // The window's own words before the failure catalogue said them, and the closing
        // question's old promise of 30 seconds.
        {"MainWindow", "로컬 디스크 공간 부족"},
        {"MainWindow", "기기 연결 대기시간 초과"},
        {"MainWindow", "기기 연결 대기시간이 초과되었습니다.\n업데이트할 기기를 연결해 주세요.\n\n※ Orvo4만 인식 가능합니다."},
        {"MainWindow", "초기화 필요 펌웨어"},
        {"MainWindow", "해당 버전은 %1의 기기 전체 초기화가\n필요한 펌웨어입니다.\n업데이트 시 %1 내 모든 데이터가 삭제됩니다.\n"
                       "펌웨어 업데이트 전, %1의 데이터 백업을 권장합니다."},
        {"MainWindow", "(%1)에서 %2GB의 사용 가능한 디스크 공간이 필요합니다."},
        {"MainWindow", "디스크 공간을 확보한 후 다시 시도하세요."},
        {"MainWindow", "기기 업데이트 중입니다.\n업데이트를 취소하고 프로그램을 종료하시려면\n약 30초 정도의 종료 처리 "
                       "시간이 소요됩니다.\n프로그램을 종료하시겠습니까?"},
    };
    return rows;
}

// QFINDTESTDATA gives an empty string when the path is not found, and initTestCase turns that into
// a readable failure before the path is used.
QString catalogueTemplatePath()
{
    return QFINDTESTDATA("../resources/translations/lang_en.ts.in");
}

QString sourceFolder()
{
    return QFINDTESTDATA("../src");
}

// Reads the catalogue template with the build's two download page addresses
// filled in, as the build does. Returns an error text or an empty string.
QString readCatalogue(const QString& path, QVector<CatalogueMessage>& messages)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("cannot read %1").arg(path);
    }
    QString text = QString::fromUtf8(file.readAll());
    // The addresses go into the raw XML text before it is parsed, so they have to be escaped. An
    // address holding a=1&b=2 is written as a=1&amp;b=2, and the parser turns it back into the
    // plain address that the tests compare with. Unescaped, the ampersand would break the
    // document.
    text.replace(QLatin1String("@ORVO4_DOWNLOAD_PAGE_KO_XML@"), QStringLiteral(ORVO4_DOWNLOAD_PAGE_KO).toHtmlEscaped());
    text.replace(QLatin1String("@ORVO4_DOWNLOAD_PAGE_EN_XML@"), QStringLiteral(ORVO4_DOWNLOAD_PAGE_EN).toHtmlEscaped());

    QXmlStreamReader xml(text);
    // Kept outside the loop because a name element stands once before the messages of its context.
    // Each message copies the latest name read.
    QString context;
    CatalogueMessage message;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) {
            continue;
        }
        const QStringRef name = xml.name();
        if (name == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (name == QLatin1String("message")) {
            // A fresh object for each message, otherwise the plural forms of an earlier message
            // would still be in the list when the next ones are appended.
            message = CatalogueMessage();
            message.context = context;
            message.numerus = xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
        } else if (name == QLatin1String("source")) {
            message.source = xml.readElementText();
        } else if (name == QLatin1String("translation")) {
            // The attribute is taken before the text, because reading the text moves the reader on
            // to the closing tag, where the attributes of the opening tag are gone.
            message.translationType = xml.attributes().value(QLatin1String("type")).toString();
            if (message.numerus) {
                // Walks the children of the translation element and stops at its closing tag. Each
                // child must be consumed up to its own end, by reading or by skipping, or the loop
                // would descend into it and stop at the wrong closing tag.
                while (xml.readNextStartElement()) {
                    if (xml.name() == QLatin1String("numerusform")) {
                        message.numerusForms << xml.readElementText();
                    } else {
                        xml.skipCurrentElement();
                    }
                }
            } else {
                message.translation = xml.readElementText();
            }
            // The message is stored when its translation has been read, so the source element has
            // to come before the translation element. A message without a translation element is
            // not added.
            messages.append(message);
        }
    }
    // Malformed XML also ends the loop above, since atEnd() is true after an error. Only this
    // check tells a broken file from a finished one; the messages read before the error stay in
    // the vector.
    if (xml.hasError()) {
        return QStringLiteral("%1:%2: %3").arg(path).arg(xml.lineNumber()).arg(xml.errorString());
    }
    return QString();
}

// A small C++ lexer, enough to find the translated texts of our own sources:
// comments are skipped, adjacent string literals are joined, escapes decoded.
struct Token
{
    // Numbers, character literals and comments produce no token. A String token holds the decoded
    // text without its quotes, and line is the 1-based line on which the token starts.
    enum Kind { Identifier, String, Punctuation } kind;
    QString text;
    int line;
};

// Turns the text between the quotes of a literal into the characters it stands for, so that it can
// be compared with the catalogue, where a line break is a real line break. A lone backslash at the
// end is kept.
QString decodeEscapes(const QString& body)
{
    QString out;
    for (int i = 0; i < body.size(); ++i) {
        if (body[i] != QLatin1Char('\\') || i + 1 == body.size()) {
            out += body[i];
            continue;
        }
        // Stepping over the escaped character here keeps it from being read again. For two
        // backslashes followed by n, the first pair gives one backslash and the n stays a letter,
        // instead of the second backslash and the n becoming a line break.
        const QChar next = body[++i];
        switch (next.unicode()) {
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        default: out += next; break; // \\, \", \'
        }
    }
    return out;
}

// One pass over the text, with i as the position and one branch for each kind of input. The order
// of the branches matters: comments are tested before punctuation, or their slashes would become
// tokens, and literals before anything that could look inside them.
QVector<Token> tokenize(const QString& s)
{
    QVector<Token> tokens;
    int line = 1;
    int i = 0;
    const auto isIdentStart = [](QChar c) { return c.isLetter() || c == QLatin1Char('_'); };
    const auto isIdentPart = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    // Moves i and counts the line breaks it passes. Every branch moves on through this function,
    // otherwise the line numbers reported for the uses would drift. An end beyond the text is
    // harmless, because the loop also stops at the size.
    const auto advanceTo = [&](int end) {
        for (; i < end && i < s.size(); ++i) {
            if (s[i] == QLatin1Char('\n')) {
                ++line;
            }
        }
    };
    while (i < s.size()) {
        const QChar c = s[i];
        if (c.isSpace()) {
            advanceTo(i + 1);
        } else if (s.midRef(i, 2) == QLatin1String("//")) {
            const int end = s.indexOf(QLatin1Char('\n'), i);
            // A comment that is never closed by a line break, as on the last line of a file, runs
            // to the end of the text.
            advanceTo(end < 0 ? s.size() : end);
        } else if (s.midRef(i, 2) == QLatin1String("/*")) {
            const int end = s.indexOf(QLatin1String("*/"), i + 2);
            advanceTo(end < 0 ? s.size() : end + 2);
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            int end = i + 1;
            while (end < s.size() && s[end] != c) {
                // A backslash and the character after it are passed together, so an escaped quote
                // does not close the literal. For a backslash as the very last character this puts
                // end one past the text, which mid() and advanceTo() both tolerate.
                end += s[end] == QLatin1Char('\\') ? 2 : 1;
            }
            // A character literal is consumed but yields no token. It has to be recognised all the
            // same: the quote in '"' would otherwise open a string and swallow the code after it.
            if (c == QLatin1Char('"')) {
                tokens.append({Token::String, decodeEscapes(s.mid(i + 1, end - i - 1)), line});
            }
            advanceTo(end + 1);
        } else if (isIdentStart(c)) {
            int end = i + 1;
            while (end < s.size() && isIdentPart(s[end])) {
                ++end;
            }
            const QString word = s.mid(i, end - i);
            // The prefix of a raw string is lexed as a word first, so R, u8R or LR directly before
            // a quote is caught here, where the word is known.
            const bool rawString = end < s.size() && s[end] == QLatin1Char('"') && word.endsWith(QLatin1Char('R'));
            if (rawString) {
                // R"delim( ... )delim": taken as it is.
                const int open = s.indexOf(QLatin1Char('('), end);
                // The closing mark is built from the delimiter between the quote and the
                // parenthesis. For R"x(a)x" the delimiter is x, the mark is )x" and the text is a.
                // Quotes and backslashes inside are left alone, so decodeEscapes is not called.
                const QString closing = QLatin1Char(')') + s.mid(end + 1, open - end - 1) + QLatin1Char('"');
                const int close = s.indexOf(closing, open);
                tokens.append({Token::String, s.mid(open + 1, close - open - 1), line});
                advanceTo(close + closing.size());
            } else if (end < s.size() && s[end] == QLatin1Char('"') &&
                       (word == QLatin1String("u8") || word == QLatin1String("u") || word == QLatin1String("U") ||
                        word == QLatin1String("L"))) {
                // Only the prefix is passed, without a token. The next round reads the quote as an
                // ordinary literal, and joinedString still sees it directly beside its neighbours.
                advanceTo(end); // the prefix of a string literal
            } else {
                tokens.append({Token::Identifier, word, line});
                advanceTo(end);
            }
        } else if (c.isDigit()) {
            int end = i + 1; // digit separators are quotes: keep them in the number
            while (end < s.size() && (isIdentPart(s[end]) || s[end] == QLatin1Char('\'') || s[end] == QLatin1Char('.'))) {
                ++end;
            }
            advanceTo(end);
        } else {
            // These two pairs are kept as one token because collectUses looks at the single token
            // before tr to tell a qualifier from a call on an object. All other punctuation is
            // split into single characters.
            const int length = (s.midRef(i, 2) == QLatin1String("::") || s.midRef(i, 2) == QLatin1String("->")) ? 2 : 1;
            tokens.append({Token::Punctuation, s.mid(i, length), line});
            advanceTo(i + length);
        }
    }
    return tokens;
}

// Joins the string literals starting at index; false when there is none.
bool joinedString(const QVector<Token>& tokens, int& index, QString& text)
{
    // The literals "ab" "cd" give abcd, as the compiler would join them. On success index stands
    // on the first token after the literals, which lets the caller test for a comma; when there is
    // no literal, index is unchanged and text is empty.
    bool found = false;
    text.clear();
    while (index < tokens.size() && tokens[index].kind == Token::String) {
        text += tokens[index++].text;
        found = true;
    }
    return found;
}

// An index outside the list simply gives false, so callers may look one token back from the first
// token or one past the last without checking.
bool isPunctuation(const QVector<Token>& tokens, int index, const char* text)
{
    return index >= 0 && index < tokens.size() && tokens[index].kind == Token::Punctuation &&
           tokens[index].text == QLatin1String(text);
}

// tr("...") takes its context from the qualifier (QObject::tr) or else from the
// class whose file it is in; translate("Context", "...") and a table's
// QT_TRANSLATE_NOOP("Context", "...") name it.
void collectUses(const QString& path, Uses& uses)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const QVector<Token> tokens = tokenize(QString::fromUtf8(file.readAll()));
    // baseName() ends at the first dot, so a class's .cpp and .h file give the same context. An
    // unqualified tr() is therefore assigned correctly only while a file is named after the class
    // that calls it.
    const QString fileClass = QFileInfo(path).baseName();
    const QString where = QFileInfo(path).fileName() + QLatin1Char(':');
    for (int i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i].kind != Token::Identifier || !isPunctuation(tokens, i + 1, "(")) {
            continue;
        }
        QString context;
        QString source;
        int next = i + 2;
        if (tokens[i].text == QLatin1String("tr")) {
            // A call on an object, x.tr(...) or x->tr(...), is passed over: the tokens do not tell
            // the object's class, so its context is unknown.
            if (isPunctuation(tokens, i - 1, ".") || isPunctuation(tokens, i - 1, "->")) {
                continue;
            }
            // For QObject::tr("예") the token before tr is :: and the one before that gives the
            // context QObject. With several qualifiers the last one counts.
            context = isPunctuation(tokens, i - 1, "::") && i >= 2 ? tokens[i - 2].text : fileClass;
            // A tr() whose argument does not begin with a literal, such as a variable or a macro,
            // cannot be read from the tokens and adds no use.
            if (!joinedString(tokens, next, source)) {
                continue;
            }
        } else if (tokens[i].text == QLatin1String("translate") ||
                   tokens[i].text == QLatin1String("QT_TRANSLATE_NOOP")) {
            // After the first joined text, next has to stand on the comma; a call whose context is
            // not a literal is left out. Whatever qualifies translate is not looked at.
            if (!joinedString(tokens, next, context) || !isPunctuation(tokens, next, ",")) {
                continue;
            }
            ++next;
            if (!joinedString(tokens, next, source)) {
                continue;
            }
        } else {
            continue;
        }
        // The same text may be used in several places, so the places are collected in a list, each
        // as file name and line of the call. noTextOfTheCodeNearlyMatchesARow prints them to lead
        // to the typo.
        uses[{context, source}].append(where + QString::number(tokens[i].line));
    }
}

Uses collectSourceUses(const QString& root)
{
    Uses uses;
    QDirIterator files(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        collectUses(files.next(), uses);
    }
    return uses;
}

// The smallest number of characters to insert, delete or replace to turn a into b; abc and ac are
// 1 apart. Two rows of the usual table are enough: previous[j] is the distance from the first i -
// 1 characters of a to the first j of b.
int editDistance(const QString& a, const QString& b)
{
    QVector<int> previous(b.size() + 1);
    QVector<int> current(b.size() + 1);
    for (int j = 0; j <= b.size(); ++j) {
        previous[j] = j;
    }
    for (int i = 1; i <= a.size(); ++i) {
        // Turning i characters into an empty text takes i deletions.
        current[0] = i;
        for (int j = 1; j <= b.size(); ++j) {
            // The three choices are, in order, deleting from a, inserting from b, and replacing,
            // which costs nothing when the characters are equal.
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        }
        std::swap(previous, current);
    }
    // The last swap has put the finished row into previous. With an empty a the loop does not run,
    // and the starting row gives the length of b.
    return previous[b.size()];
}

// Looks the text up through the installed translators and returns the source text when none has
// it. The default count of -1 means that there is no count and leaves %n in the text; from 0
// upwards the number replaces it.
QString translated(const QString& context, const QString& source, int count = -1)
{
    return QCoreApplication::translate(context.toUtf8().constData(), source.toUtf8().constData(), nullptr, count);
}

// The English catalogue installed for one scope, also when a check in it fails.
class EnglishWhile
{
public:
    // A null translator installs nothing, which lets a loop run its Korean and its English pass
    // through the same code. The translator is not owned and must outlive the scope.
    explicit EnglishWhile(QTranslator* translator) : translator_(translator)
    {
        if (translator_) {
            QCoreApplication::installTranslator(translator_);
        }
    }
    ~EnglishWhile()
    {
        if (translator_) {
            QCoreApplication::removeTranslator(translator_);
        }
    }
    // A copy would remove the translator a second time, and the first removal would end the scope
    // too early.
    EnglishWhile(const EnglishWhile&) = delete;
    EnglishWhile& operator=(const EnglishWhile&) = delete;

private:
    QTranslator* translator_;
};

// Looks for the precomposed syllables from 가 to 힣. Single Korean letters outside that range do not
// count.
bool containsHangul(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3; });
}

} // namespace

// Qt Test runs initTestCase first and then the other slots, each with the rows of its _data
// function if it has one. The tests share the application's list of installed translators, and
// several expect the source text at their start, so a test that installs one has to take it out
// again.
class TranslationsTest : public QObject
{
    Q_OBJECT

private:
    // Filled once by initTestCase and only read afterwards. The loops use qAsConst so that
    // iterating does not detach the container.
    QVector<CatalogueMessage> catalogue;
    Uses uses;
    // Loaded once in initTestCase; the tests that need English install and remove this one object.
    QTranslator englishTranslator;

private slots:
    // Prepares what the later tests compare. A failure here makes Qt Test skip them, and the
    // checks for empty results matter because a loop over an empty catalogue or an empty set of
    // uses would pass without testing anything.
    void initTestCase()
    {
        const QString cataloguePath = catalogueTemplatePath();
        QVERIFY2(!cataloguePath.isEmpty(), "the English catalogue template was not found");
        const QString error = readCatalogue(cataloguePath, catalogue);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(!catalogue.isEmpty());

        const QString sources = sourceFolder();
        QVERIFY2(!sources.isEmpty(), "the source folder was not found");
        uses = collectSourceUses(sources);
        QVERIFY(!uses.isEmpty());

        QVERIFY(englishTranslator.load(":/lang_en.qm"));
    }

    void koreanCatalogHasNoMessages()
    {
        QVERIFY(QFile::exists(":/lang_kr.qm"));
        QTranslator korean;
        QVERIFY(korean.load(":/lang_kr.qm"));
        // The file has to load and yet be empty: without messages each lookup falls through to the
        // source text, which is already Korean.
        QVERIFY(korean.isEmpty());
    }

    // Each row is one exact lookup. Spaces, line breaks and markup belong to the key, which is why
    // the closing question with and without its inner space needs two rows with the same English.
    void englishCatalogTranslatesByContext_data()
    {
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("english");
        QTest::newRow("close title") << "MainWindow" << "프로그램 종료" << "Close Program";
        QTest::newRow("multi-line text")
            << "MainWindow"
            << "기기 업데이트 중입니다.\n업데이트를 취소하고 프로그램을 종료하시려면\n약 30초 정도의 종료 처리 시간이 "
               "소요됩니다.\n프로그램을 종료하시겠습니까?"
            << "The device is updating.\nTo cancel the update and close the program,\nit will take about 30 "
               "seconds to process the shutdown.\nClose the program now?";
        QTest::newRow("close question with a space") << "MainWindow" << "지금 프로그램을 종료 하시겠습니까?"
                                                     << "Close the program now?";
        QTest::newRow("close question without") << "MainWindow" << "지금 프로그램을 종료하시겠습니까?"
                                                << "Close the program now?";
        QTest::newRow("identical text") << "MainWindow" << "Orvo4 Recovery Tool" << "Orvo4 Recovery Tool";
        QTest::newRow("%1 once") << "MainWindow" << "%1의 펌웨어 업데이트가 완료되었습니다."
                                 << "The firmware update for %1 has been completed.";
        // arg() fills placeholders by number, not by position, so a translation may put %2 before
        // %1.
        QTest::newRow("%1 and %2 swapped") << "MainWindow" << "(%1)에서 %2GB의 사용 가능한 디스크 공간이 필요합니다."
                                           << "%2GB of free disk space needed on (%1).";
        QTest::newRow("%1 three times")
            << "MainWindow"
            << "해당 버전은 %1의 기기 전체 초기화가\n필요한 펌웨어입니다.\n업데이트 시 %1 내 모든 데이터가 삭제됩니다.\n"
               "펌웨어 업데이트 전, %1의 데이터 백업을 권장합니다."
            << "This version is firmware that requires a factory reset of %1.\nAll data on %1 will be deleted during "
               "the update.\nBacking up data on %1 is recommended\nbefore proceeding with the firmware update.";
        QTest::newRow("rich text with quotes")
            << "MainWindow"
            << "<p>기기 측면에 위치한 <span style=\" text-decoration: underline;\">핀홀 버튼을 누른 상태에서</span><br>PC에 "
               "기기를 연결해 주세요.</p>"
            << "<p><span style='text-decoration: underline;'>Press and hold the pinhole button</span> located on "
               "the side of the device,<br>and then connect the device to the PC.</p>";
        QTest::newRow("space before a line break")
            << "MainWindow"
            << "다운로드한 펌웨어로 기기를 업데이트 중입니다. \n업데이트가 완료될 때 까지 장치를 제거하지 마십시오."
            << "Updating the device with the downloaded firmware.\nDo not remove the device until the update is "
               "complete.";
        QTest::newRow("empty line")
            << "MainWindow" << "기기 연결 대기시간이 초과되었습니다.\n업데이트할 기기를 연결해 주세요.\n\n※ Orvo4만 인식 가능합니다."
            << "The device connection timeout has been exceeded.\nPlease connect the device to update.\n\n※ Only "
               "Orvo4 is recognized.";
        QTest::newRow("trailing space") << "MainWindow" << "최신 펌웨어 버전 : " << "Latest firmware version: ";
        QTest::newRow("dots to an ellipsis") << "MainWindow" << "압축 해제 중..." << "Extracting…";
        QTest::newRow("step caption") << "MainWindow" << "기기 연결" << "Device Connect";
        // Both addresses come from the build, so this row checks that the embedded file was made
        // with the values the program is compiled with.
        QTest::newRow("download page") << "MainWindow" << ORVO4_DOWNLOAD_PAGE_KO << ORVO4_DOWNLOAD_PAGE_EN;
        QTest::newRow("dialog OK") << "BaseDialog" << "확인" << "OK";
        QTest::newRow("dialog no") << "BaseDialog" << "아니요" << "No";
        QTest::newRow("default yes") << "QObject" << "예" << "Yes";
        QTest::newRow("default no") << "QObject" << "아니오" << "No";
        QTest::newRow("closing") << "CloseLoadingDialog" << "프로그램 종료 중입니다." << "Closing the program.";
        QTest::newRow("update button") << "DownloadWidget" << "업데이트" << "Update";
        QTest::newRow("download server")
            << "FileDownloader" << "서버에 연결할 수 없습니다.\n네트워크 연결을 확인하신 후 다시 시도하세요."
            << "Could not connect to server.\nPlease check your Internet connection and try again.";
        QTest::newRow("catalog server")
            << "JSONHandler" << "서버에 연결할 수 없습니다.\n네트워크 연결을 확인하신 후 다시 시도하세요."
            << "Could not connect to server.\nPlease check your Internet connection and try again.";
        // Without a row the source text shows in English too.
        QTest::newRow("local error stays") << "MainWindow" << "로컬 펌웨어 오류" << "로컬 펌웨어 오류";
        QTest::newRow("version line stays") << "MainWindow" << "%1 Firmware v%2" << "%1 Firmware v%2";
        QTest::newRow("page caption stays") << "MainWindow" << "페이지" << "페이지";
        QTest::newRow("bad address stays") << "FileDownloader" << "다운로드 url에 문제가 있습니다."
                                           << "다운로드 url에 문제가 있습니다.";
        // The context decides.
        QTest::newRow("dialog no in the window") << "MainWindow" << "아니요" << "아니요";
        QTest::newRow("default no in the dialog") << "BaseDialog" << "아니오" << "아니오";
        QTest::newRow("OK outside the dialog") << "QObject" << "확인" << "확인";
        QTest::newRow("update in the window") << "MainWindow" << "업데이트" << "Update";
    }

    void englishCatalogTranslatesByContext()
    {
        QFETCH(QString, context);
        QFETCH(QString, source);
        QFETCH(QString, english);
        // A local translator leaves nothing behind when the comparison below fails and returns
        // early, because the destructor of QTranslator removes it from the application.
        QTranslator translator;
        QVERIFY(translator.load(":/lang_en.qm"));
        QVERIFY(QCoreApplication::installTranslator(&translator));
        QCOMPARE(translated(context, source), english);
        QCoreApplication::removeTranslator(&translator);
        // Without a catalog the source text shows.
        QCOMPARE(translated(context, source), source);
    }

    void placeholdersAfterTranslation_data()
    {
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("expected");
        // The translating happens here, while the rows are built, so the translator must be
        // installed before the first row. The test function then compares two finished texts.
        QTranslator translator;
        QVERIFY(translator.load(":/lang_en.qm"));
        QCoreApplication::installTranslator(&translator);
        // The first arg() fills the lowest number, %1, with C:, and the second fills %2 with 10240
        // / 1024.0 at one decimal, 10.0. The English text shows them in the reverse order.
        QTest::newRow("disk space, C: and 10.0")
            << translated("MainWindow", "(%1)에서 %2GB의 사용 가능한 디스크 공간이 필요합니다.")
                   .arg(QStringLiteral("C:"))
                   .arg(10240 / 1024.0, 0, 'f', 1)
            << "10.0GB of free disk space needed on (C:).";
        QTest::newRow("completion") << translated("MainWindow", "%1의 펌웨어 업데이트가 완료되었습니다.").arg("Orvo4")
                                    << "The firmware update for Orvo4 has been completed.";
        QCoreApplication::removeTranslator(&translator);
    }

    void placeholdersAfterTranslation()
    {
        QFETCH(QString, english);
        QFETCH(QString, expected);
        QCOMPARE(english, expected);
    }

    // Where a dialog said a failure before, its words say it still, in both
    // languages: cause, a line break and the next step are the dialog's text.
    void failureWordsKeepTheDialogsTexts_data()
    {
        using Code = FailureCatalogue::Code;
        // The code travels as an int, which a test column takes without registering the enum type,
        // and is cast back in the test.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("connection time-out")
            << int(Code::NoDevice) << "MainWindow" << "기기 연결 대기시간 초과"
            << "기기 연결 대기시간이 초과되었습니다.\n업데이트할 기기를 연결해 주세요.\n\n※ Orvo4만 인식 가능합니다.";
        QTest::newRow("layout change")
            << int(Code::LayoutChange) << "MainWindow" << "초기화 필요 펌웨어"
            << "해당 버전은 %1의 기기 전체 초기화가\n필요한 펌웨어입니다.\n업데이트 시 %1 내 모든 데이터가 삭제됩니다.\n"
               "펌웨어 업데이트 전, %1의 데이터 백업을 권장합니다.";
        // An empty title means that no title is compared for this row.
        QTest::newRow("catalog unreadable")
            << int(Code::CatalogUnreadable) << "JSONHandler" << ""
            << "서버에 연결할 수 없습니다.\n네트워크 연결을 확인하신 후 다시 시도하세요.";
        QTest::newRow("newer program") << int(Code::NewerProgram) << "MainWindow" << "업데이트 알림"
                                       << "최신 버전이 있습니다.\n홈페이지에서 최신 버전을 다운받으세요.";
    }

    void failureWordsKeepTheDialogsTexts()
    {
        QFETCH(int, code);
        QFETCH(QString, context);
        QFETCH(QString, title);
        QFETCH(QString, text);
        RunFailure failure;
        failure.code = static_cast<FailureCatalogue::Code>(code);
        const QString model = FailureCatalogue::modelName();
        // The first pass has no translator and so compares the Korean source texts, the second the
        // English ones.
        for (const bool english : {false, true}) {
            const EnglishWhile scope(english ? &englishTranslator : nullptr);
            const FailureWords words = failureWords(failure);
            // The expected text is looked up in the same scope as the words, so both sides are in
            // the same language. replace() fills every %1, which the layout change text needs
            // because it names the model three times.
            QCOMPARE(words.text(), translated(context, text).replace(QLatin1String("%1"), model));
            if (!title.isEmpty()) {
                QCOMPARE(words.title, translated(context, title));
            }
            QVERIFY(!words.cause.isEmpty() && !words.nextStep.isEmpty());
        }
    }

    // The stall's words say the same in both languages, and the room's blue line is
    // the room dialog's with its amount never shown as none.
    void failureWordsOfTheStallAndTheRoom()
    {
        // The Korean words are compared before the English translator is installed further down;
        // moving that installation up would break this first comparison.
        RunFailure stalled;
        stalled.code = FailureCatalogue::Code::Stalled;
        QCOMPARE(failureWords(stalled).text(),
                 QStringLiteral("기기 연결에 문제가 발생했습니다.\n업데이트할 기기를 다시 연결해 주세요."));
        RunFailure room;
        room.code = FailureCatalogue::Code::NoRoom;
        room.volume = QStringLiteral("C:");
        // 10240 MiB are exactly 10 GiB, hence the 10.0GB expected below.
        room.neededBytes = 10240LL * 1024 * 1024;
        const EnglishWhile scope(&englishTranslator);
        QCOMPARE(failureWords(stalled).text(),
                 QStringLiteral("A problem occurred with the device connection.\nPlease connect the device to update "
                                "again."));
        FailureWords words = failureWords(room);
        QCOMPARE(words.blue, QStringLiteral("10.0GB of free disk space needed on (C:)."));
        QCOMPARE(words.dialogText(), QStringLiteral("Free enough disk space, and then try again."));
        QCOMPARE(words.title, QStringLiteral("Low local disk space"));
        // 50 MiB are about 0.049 GiB, which would round to 0.0 at one decimal. The line is
        // expected to show 0.1 instead.
        room.neededBytes = 50LL * 1024 * 1024;
        QCOMPARE(failureWords(room).blue, QStringLiteral("0.1GB of free disk space needed on (C:)."));
        // Every failure has English words.
        for (const FailureCatalogue::Entry& entry : FailureCatalogue::table()) {
            if (entry.code == FailureCatalogue::Code::None) {
                continue;
            }
            RunFailure any;
            any.code = entry.code;
            words = failureWords(any);
            // A part without an English row falls back to its Korean source, so Hangul in the
            // joined text reveals it. The entry's name is printed to tell which failure it was.
            QVERIFY2(!containsHangul(words.title + words.cause + words.nextStep), entry.name);
            QVERIFY2(!words.title.isEmpty() && !words.cause.isEmpty() && !words.nextStep.isEmpty(), entry.name);
        }
    }

    // Counts read right in English: one of a thing, several things, none. In
    // Korean the source text takes the number as it is.
    void pluralForms_data()
    {
        // Zero takes the plural in English, so it has its own row beside one and several.
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("korean");
        QTest::newRow("one minute") << "약 %n분 남음" << 1 << "Approximately 1 minute remaining" << "약 1분 남음";
        QTest::newRow("two minutes") << "약 %n분 남음" << 2 << "Approximately 2 minutes remaining" << "약 2분 남음";
        QTest::newRow("one second") << "약 %n초 남음" << 1 << "Approximately 1 second remaining" << "약 1초 남음";
        QTest::newRow("no seconds") << "약 %n초 남음" << 0 << "Approximately 0 seconds remaining" << "약 0초 남음";
        QTest::newRow("42 seconds") << "약 %n초 남음" << 42 << "Approximately 42 seconds remaining" << "약 42초 남음";
    }

    void pluralForms()
    {
        QFETCH(QString, source);
        QFETCH(int, count);
        QFETCH(QString, english);
        QFETCH(QString, korean);
        // Compared before the translator is installed: with no catalogue Qt still puts the number
        // in place of %n, so 1 gives 약 1분 남음.
        QCOMPARE(translated("FileDownloader", source, count), korean);
        QVERIFY(QCoreApplication::installTranslator(&englishTranslator));
        QCOMPARE(translated("FileDownloader", source, count), english);
        QCoreApplication::removeTranslator(&englishTranslator);
    }

    // Every message is finished and compiled: the embedded file gives its
    // translation. A text with a count has its English singular and plural.
    void everyMessageIsCompiled()
    {
        QVERIFY(QCoreApplication::installTranslator(&englishTranslator));
        QSet<Key> seen;
        for (const CatalogueMessage& message : qAsConst(catalogue)) {
            const QString what = message.context + QLatin1String(" / ") + message.source;
            // A finished translation has no type attribute, so any type, such as unfinished, fails
            // here and is named in the message.
            QVERIFY2(message.translationType.isEmpty(), qPrintable(what + " is " + message.translationType));
            // Context and source text are the key of a lookup, so of two equal rows only one could
            // ever be shown.
            QVERIFY2(!seen.contains({message.context, message.source}), qPrintable(what + " appears twice"));
            seen.insert({message.context, message.source});
            // The numerus mark and the %n in the source text have to go together: a mark without
            // %n has no number to show, and %n without the mark has no plural forms.
            QCOMPARE(message.numerus, message.source.contains(QLatin1String("%n")));
            if (message.numerus) {
                QVERIFY2(message.numerusForms.size() == 2, qPrintable(what + " lacks a singular or a plural"));
                for (int form = 0; form < 2; ++form) {
                    // The counts 1 and 5 pick the first and the second form, as English uses the
                    // singular for 1 alone.
                    const int count = form == 0 ? 1 : 5;
                    // The form is copied before replace(), which changes the string it is called
                    // on, while the message is const.
                    QVERIFY2(translated(message.context, message.source, count) ==
                                 QString(message.numerusForms[form]).replace(QLatin1String("%n"), QString::number(count)),
                             qPrintable(what + " is not translated by the embedded file for " + QString::number(count)));
                }
                // A message with a count leaves translation empty, so the two checks below would
                // fail for it.
                continue;
            }
            QVERIFY2(!message.translation.isEmpty(), qPrintable(what + " has no translation"));
            QVERIFY2(translated(message.context, message.source) == message.translation,
                     qPrintable(what + " is not translated by the embedded file"));
        }
        QCoreApplication::removeTranslator(&englishTranslator);
    }

    // Every count the code passes to a translated text is a plural-aware %n:
    // "%1" before a counted word would read "1 minutes" in English.
    void countsArePluralAware()
    {
        for (const CatalogueMessage& message : qAsConst(catalogue)) {
            if (message.numerus) {
                continue;
            }
            // Matches a numbered placeholder, a space and one of the listed words, such as %1
            // minutes. A unit attached without a space, as in %2GB, is not a counted word and
            // passes.
            static const QRegularExpression countedWord(
                QStringLiteral("%\\d+ (minutes|seconds|hours|files|partitions|bytes|tries|devices)\\b"));
            QVERIFY2(!countedWord.match(message.translation).hasMatch(),
                     qPrintable(message.source + " -> " + message.translation));
        }
    }

    // A typo in the catalogue leaves a message that no code asks for.
    void everyMessageIsAskedForByTheCode()
    {
        for (const CatalogueMessage& message : qAsConst(catalogue)) {
            const Key key{message.context, message.source};
            // The catalogue holds the address itself, while the lexer does not expand macros, so
            // this key cannot be found through the macro's name.
            if (message.context == QLatin1String("MainWindow") &&
                message.source == QLatin1String(ORVO4_DOWNLOAD_PAGE_KO)) {
                continue; // the build's download page address, not a text of the code
            }
            QVERIFY2(uses.contains(key) || rowsWithoutUse().contains(key),
                     qPrintable(QStringLiteral("no code translates \"%1\" in the context %2")
                                    .arg(message.source, message.context)));
        }
        // The other direction: a listed row that is missing from the catalogue, or is spelled
        // differently there, fails here.
        for (const Key& key : rowsWithoutUse()) {
            const bool inCatalogue = std::any_of(catalogue.begin(), catalogue.end(), [&](const CatalogueMessage& m) {
                return m.context == key.first && m.source == key.second;
            });
            QVERIFY2(inCatalogue, qPrintable(QStringLiteral("\"%1\" is missing from the catalogue").arg(key.second)));
        }
    }

    // A typo in the code leaves a text that nearly matches a catalogue row but
    // is never translated.
    void noTextOfTheCodeNearlyMatchesARow()
    {
        QSet<Key> rows;
        for (const CatalogueMessage& message : qAsConst(catalogue)) {
            rows.insert({message.context, message.source});
        }
        for (auto use = uses.constBegin(); use != uses.constEnd(); ++use) {
            if (rows.contains(use.key())) {
                continue;
            }
            for (const Key& row : qAsConst(rows)) {
                // Only rows of the same context are compared. Otherwise 아니요 of one context and 아니오
                // of another, one syllable apart, would be reported as a typo.
                if (row.first != use.key().first) {
                    continue;
                }
                const int shorter = std::min(row.second.size(), use.key().second.size());
                const int distance = editDistance(row.second, use.key().second);
                // The tolerance grows with the length of the shorter text: up to 15 characters a
                // distance of 1 is reported, and at 40 characters 40 / 8 = 5 reports up to 5.
                // Without the minimum of 1, a single wrong character in a text under 8 characters
                // would go unnoticed.
                QVERIFY2(distance > std::max(1, shorter / 8),
                         qPrintable(QStringLiteral("\"%1\" at %2 nearly matches the catalogue row \"%3\"")
                                        .arg(use.key().second, use.value().join(QLatin1String(", ")), row.second)));
            }
        }
    }

    // Built and retranslated in English, the form shows Korean only where no
    // row translates the text.
    void formShowsEnglishWhereTheCatalogueHasARow()
    {
        // Installed before setupUi(), because the generated form fetches its texts while it is
        // being set up.
        QVERIFY(QCoreApplication::installTranslator(&englishTranslator));
        QMainWindow window;
        Ui_MainWindow form;
        form.setupUi(&window);
        // Only labels have such exceptions, and they are matched by the whole text; a button with
        // Hangul fails below without exception.
        const QSet<QString> staysKorean = {QStringLiteral("페이지"), QStringLiteral("한국어")};
        for (const QLabel* label : window.findChildren<QLabel*>()) {
            QVERIFY2(!containsHangul(label->text()) || staysKorean.contains(label->text()),
                     qPrintable(label->objectName() + ": " + label->text()));
        }
        for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
            QVERIFY2(!containsHangul(button->text()), qPrintable(button->objectName() + ": " + button->text()));
        }
        // Each language is listed under its own name, so the first entry stays Korean with English
        // installed.
        QCOMPARE(form.comboBox_select_language->itemText(0), QStringLiteral("한국어"));
        QCOMPARE(form.comboBox_select_language->itemText(1), QStringLiteral("English"));
        QCoreApplication::removeTranslator(&englishTranslator);
    }
};

// Supplies main() with the application object that translators and widgets need. The .moc include
// after it brings in the generated code for the Q_OBJECT class, which is declared in a .cpp file
// here.
QTEST_MAIN(TranslationsTest)
#include "test_gui_translations.moc"
