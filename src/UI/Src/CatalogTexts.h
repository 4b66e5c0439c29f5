// The texts of the pages that come from the catalog, in the language installed
// now: the device's name, the firmware's version and size, the data-loss warning
// and the closing sentence of the end page.
#ifndef ORVO4_CATALOGTEXTS_H
#define ORVO4_CATALOGTEXTS_H

class JsonData;
class Ui_MainWindow;
class WorkingFiles;

namespace CatalogTexts {

// A served catalog's.
void showServed(Ui_MainWindow& form, const JsonData& served);
// Local firmware beside the program: the model's name and the local package's version.
void showLocal(Ui_MainWindow& form, const WorkingFiles& files);

} // namespace CatalogTexts

#endif // ORVO4_CATALOGTEXTS_H
