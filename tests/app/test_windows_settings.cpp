/*
 * Checks the program's Windows settings against the registry and Credential Manager through direct
 * Win32 calls, so what the program writes is read back without its own code. init gives each test
 * function a fresh key named by a new UUID through BRACKENLOOM_SETTINGS_KEY and clears the test
 * credential; cleanup deletes the key tree and the credential, and fails if the key survives. The
 * helpers plant and read raw registry values and credential blobs, while the tests run the
 * settings functions, Form1::Form_Load or PasswordStore and compare both stores.
 */
#include "Form1.h"
#include "MessageBoxRecorder.h"
#include "PasswordStore.h"
#include "Platform.h"
#include "SavedSettings.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>
#include <optional>

#include <windows.h>
#include <wincred.h>

// The saved settings in the user's registry and the password in Credential Manager, read and
// written here with the Win32 calls themselves. Every test function works in a registry key of its
// own (BRACKENLOOM_SETTINGS_KEY, under HKEY_CURRENT_USER\Software), removed afterwards.
namespace {
// The generic credential the tests read and delete by this exact target name.
const wchar_t* const kCredential = L"Brackenloom/Password@Hollowmere";

const wchar_t* W(const QString& s) {
    // The pointer borrows the string's buffer, so it is valid only while the argument lives;
    // temporaries such as W(section()) last until the end of the full call.
    return reinterpret_cast<const wchar_t*>(s.utf16());
}

std::optional<QByteArray> Credential() {
    CREDENTIALW* c = nullptr;
    // A false return, as when nothing is stored, gives nullopt.
    if (!::CredReadW(kCredential, CRED_TYPE_GENERIC, 0, &c))
        return std::nullopt;
    // Copies the blob before CredFree releases the memory it points into.
    const QByteArray blob(reinterpret_cast<const char*>(c->CredentialBlob), qsizetype(c->CredentialBlobSize));
    ::CredFree(c);
    return blob;
}

void SetCredential(const std::optional<QString>& text) {
    ::CredDeleteW(kCredential, CRED_TYPE_GENERIC, 0);
    if (!text)
        return;
    // Stored as UTF-8 bytes, the form the tests compare credentials against.
    QByteArray blob = text->toUtf8();
    CREDENTIALW c{};
    c.Type = CRED_TYPE_GENERIC;
    c.TargetName = const_cast<wchar_t*>(kCredential);
    c.CredentialBlob = reinterpret_cast<BYTE*>(blob.data());
    c.CredentialBlobSize = DWORD(blob.size());
    c.Persist = CRED_PERSIST_LOCAL_MACHINE;
    // CredentialBlob points into blob, which lives until after this call.
    QVERIFY(::CredWriteW(&c, 0));
}

std::optional<QString> Opt(const QString& s) {
    // "-" in a data row means absent.
    return s == QStringLiteral("-") ? std::nullopt : std::optional(s);
}
} // namespace

class WindowsSettingsTest : public QObject {
    Q_OBJECT
    QString own_;
    QTemporaryDir programFolder_;

    // The program's key: HKEY_CURRENT_USER\Software\<own>\Hollowmere\Brackenloom.
    QString section() const { return QStringLiteral("Software\\%1\\Hollowmere\\Brackenloom").arg(own_); }

    std::optional<QString> value(const QString& name, DWORD* type = nullptr) const {
        // 512 wide characters; size is passed and returned in bytes.
        wchar_t buffer[512];
        DWORD size = sizeof buffer;
        DWORD kind = 0;
        // RRF_RT_ANY accepts any value type so the caller can check for REG_SZ; a missing key or
        // value gives nullopt.
        if (::RegGetValueW(HKEY_CURRENT_USER, W(section()), W(name), RRF_RT_ANY, &kind, buffer, &size) !=
            ERROR_SUCCESS)
            return std::nullopt;
        if (type)
            *type = kind;
        // Converts the returned bytes to characters and drops everything from the first NUL, the
        // terminator.
        return QString::fromWCharArray(buffer, int(size / sizeof(wchar_t))).section(QChar(0), 0, 0);
    }

    // The written size counts the terminating NUL: "ab" is (2 + 1) * 2 = 6 bytes.
    void setValue(const QString& name, const QString& text) {
        HKEY key = nullptr;
        // Creates the key path if missing, as a value left by another copy of the program would
        // be.
        QCOMPARE(::RegCreateKeyExW(HKEY_CURRENT_USER, W(section()), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                   nullptr),
                 LONG(ERROR_SUCCESS));
        ::RegSetValueExW(key, W(name), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.utf16()),
                         DWORD((text.size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(key);
    }

    // Opens only the top key under Software, so a subkey created anywhere below it counts.
    bool ownKeyExists() const {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, W("Software\\" + own_), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        ::RegCloseKey(key);
        return true;
    }

private Q_SLOTS:
    void initTestCase() {
        Platform::SetProgramFolder(programFolder_.path());
        Platform::SetDraw([] { return 1; });
    }

    void init() {
        // A fresh UUID per test function keeps test functions and runs from seeing each other's
        // values.
        own_ = QStringLiteral("BrackenloomTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        qputenv("BRACKENLOOM_SETTINGS_KEY", own_.toUtf8());
        // Clears any credential left by an earlier run.
        SetCredential(std::nullopt);
    }

    void cleanup() {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, W("Software\\" + own_));
        QVERIFY(!ownKeyExists());
        SetCredential(std::nullopt);
    }

    void valuesAreTextUnderTheProgramsKey_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("user") << "User"
                              << "me@example.com";
        QTest::newRow("folder option") << "FolderOption"
                                       << "4";
        QTest::newRow("start screen") << "ShowAgain"
                                      << "1";
        QTest::newRow("beyond ASCII, with separators") << "User"
                                                       << "Zoë \u2713 a/b\\c";
    }
    void valuesAreTextUnderTheProgramsKey() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        // The settings path names the registry key, not a file.
        QCOMPARE(SettingsFilePath(kSettingsApp), "HKEY_CURRENT_USER\\Software\\" + own_ + "\\Hollowmere");
        SaveSetting(kSettingsApp, kSettingsSection, name, text);
        DWORD type = 0;
        QCOMPARE(value(name, &type), std::optional(text));
        // Every value is text of type REG_SZ, digits such as "4" included.
        QCOMPARE(type, DWORD(REG_SZ));
        QVERIFY(HasSetting(kSettingsApp, kSettingsSection, name));
        QCOMPARE(GetSetting(kSettingsApp, kSettingsSection, name), text);
        RemoveSetting(kSettingsApp, kSettingsSection, name);
        // Removing deletes the value itself, not just its text.
        QCOMPARE(value(name), std::nullopt);
        QVERIFY(!HasSetting(kSettingsApp, kSettingsSection, name));
    }

    void lookingMakesNoKey() {
        // Reading a missing value gives the default; neither this, HasSetting nor RemoveSetting
        // creates the key.
        QCOMPARE(GetSetting(kSettingsApp, kSettingsSection, "User", "<none>"), QStringLiteral("<none>"));
        QVERIFY(!HasSetting(kSettingsApp, kSettingsSection, "User"));
        RemoveSetting(kSettingsApp, kSettingsSection, "User");
        QVERIFY(!ownKeyExists());
    }

    // Values another copy of the program left in the registry are what the window starts with, and
    // a password among them moves into Credential Manager.
    void existingValuesAreTakenUp() {
        setValue("User", "someone@example.com");
        setValue("FolderOption", "6");
        setValue("ShowAgain", "1");
        setValue("Password", "from the registry");
        MessageBoxRecorder boxes;
        Form1 form;
        form.Form_Load();
        QCOMPARE(form.Text1->text(), QStringLiteral("someone@example.com"));
        // FolderOption "6" ticks the option at index 5.
        QVERIFY(form.FolderOptions()[5]->isChecked());
        QCOMPARE(form.Text2->text(), QStringLiteral("from the registry"));
        // QTRY_COMPARE polls, allowing the registry copy to disappear after Form_Load returns.
        QTRY_COMPARE(value("Password"), std::nullopt);
        QCOMPARE(Credential(), std::optional(QByteArray("from the registry")));
        // ShowAgain stays in the registry; only the password moves.
        QCOMPARE(value("ShowAgain"), std::optional(QStringLiteral("1")));
        // On failure the message lists every report.
        QVERIFY2(boxes.reports().isEmpty(), qPrintable(boxes.reports().join(" | ")));
    }

    // Per row: the registry's Password and the credential before a start ("-": none), what the box
    // shows, and the credential after it. The registry never keeps a password Credential Manager has.
    void passwordGoesToCredentialManager_data() {
        QTest::addColumn<QString>("registry");
        QTest::addColumn<QString>("credential");
        QTest::addColumn<QString>("shown");
        QTest::newRow("the registry's moves") << "old"
                                              << "-"
                                              << "old";
        QTest::newRow("the credential wins") << "stale"
                                             << "new"
                                             << "new";
        QTest::newRow("none anywhere") << "-"
                                       << "-"
                                       << "";
        QTest::newRow("beyond ASCII") << "pässwörd \u2713 \"q\\"
                                      << "-"
                                      << "pässwörd \u2713 \"q\\";
    }
    void passwordGoesToCredentialManager() {
        QFETCH(QString, registry);
        QFETCH(QString, credential);
        QFETCH(QString, shown);
        if (const auto planted = Opt(registry))
            setValue("Password", *planted);
        SetCredential(Opt(credential));
        // The expected credential after a start: none when nothing is shown.
        const std::optional<QByteArray> kept =
            shown.isEmpty() ? std::nullopt : std::optional(shown.toUtf8()); // UTF-8, as QtKeychain keeps it
        // A second start must find the same state: the password shown again from the credential,
        // and the registry still without one.
        for (int start = 0; start < 2; ++start) {
            PasswordStore store;
            QString seen = QStringLiteral("<nothing>");
            store.Restore([&](const QString& text) { seen = text; });
            store.Flush();
            // The stores are compared only after Flush.
            QCOMPARE(seen, shown.isEmpty() ? QStringLiteral("<nothing>") : shown);
            QCOMPARE(Credential(), kept);
            QCOMPARE(value("Password"), std::nullopt);
        }
        PasswordStore store;
        store.Restore([](const QString&) {});
        // A newly typed password replaces the credential and still leaves nothing in the registry.
        store.Save(QStringLiteral("typed"));
        store.Flush();
        QCOMPARE(Credential(), std::optional(QByteArray("typed")));
        QCOMPARE(value("Password"), std::nullopt);
    }
};

QTEST_MAIN(WindowsSettingsTest)
#include "test_windows_settings.moc"
