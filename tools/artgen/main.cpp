// Placeholder entry; the drawing lives in the generator's other files.
#include <QGuiApplication>
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    return 1;
}
