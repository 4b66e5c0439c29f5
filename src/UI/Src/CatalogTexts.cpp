/*
 * Fills the main window's labels that name the device and its firmware, either from a served
 * catalog or from local firmware. Both entry points set the device name first and then add their
 * own version text. Translations are looked up on each call, so calling again after a language
 * change renews the texts.
 */
#include "CatalogTexts.h"

#include "Catalog/JsonData.h"
#include "Cmd/FailureCatalogue.h"
#include "Package/PackageExtractor.h"
#include "Package/WorkingFiles.h"
#include "Package/WorkingFolder.h"
#include "Ui_MainWindow.h"

#include <QCoreApplication>
#include <QLabel>

namespace {

void showDeviceName(Ui_MainWindow& form, const QString& deviceName)
{
    form.label_device_name_firmware_info->setText(QStringLiteral("[ ") + deviceName + QStringLiteral(" ]"));
    form.label_name_device_connected->setText(deviceName);
    form.label_update_complete_info->setText(
        QCoreApplication::translate("MainWindow", "%1의 펌웨어 업데이트가 완료되었습니다.").arg(deviceName));
    form.label_format_info_firmware_info->setText(
        QCoreApplication::translate(
            "MainWindow",
            "※ PC를 통한 업데이트 시 %1 내 모든 데이터가 초기화됩니다.\n펌웨어 업데이트 전, 데이터 백업을 "
            "권장합니다.")
            .arg(deviceName));
}

} // namespace

void CatalogTexts::showServed(Ui_MainWindow& form, const JsonData& served)
{
    const QString deviceName = served.deviceName();
    showDeviceName(form, deviceName);
    // Both values go in with one arg() call, so a "%2" inside the name would not be replaced. "A1"
    // and "1.2" give "A1 Firmware v1.2" in the untranslated form.
    form.label_fwVersion_download->setText(QCoreApplication::translate("MainWindow", "%1 Firmware v%2")
                                               .arg(deviceName, served.offeredVersion()));
    form.label_firmware_version_firmware_info->setText(QStringLiteral("v") + served.offeredVersion() +
                                                       served.packageSizeText());
}

// Without local firmware only the device name changes, and the version labels keep their text.
void CatalogTexts::showLocal(Ui_MainWindow& form, const WorkingFiles& files)
{
    showDeviceName(form, FailureCatalogue::modelName());
    if (!files.localFirmwarePresent()) {
        return;
    }
    form.label_firmware_text_firmware_info->setText(
        QCoreApplication::translate("MainWindow", "로컬 펌웨어 버전 : "));
    // Only a package archive has its version read, from the file name; any other kind is shown as
    // unknown.
    form.label_firmware_version_firmware_info->setText(
        files.localFirmwareKind() == WorkingFolder::PackageArchive
            ? QStringLiteral("v") + PackageExtractor::packageVersion(files.localPackageName())
            : QCoreApplication::translate("MainWindow", "알 수 없음"));
}
