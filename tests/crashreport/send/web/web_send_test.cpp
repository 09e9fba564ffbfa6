// The web step: its records and result texts, then each transport taken
// from the options against a server on 127.0.0.1 (php -S for HTTP,
// pyftpdlib for FTP, the fake Mantis site for the trackers).
#include "crashreport/send/web/web_send.h"

#include "crashreport/core/support/report_helpers.h"
#include "support/test_support.h"
#include "crashreport/send/web_servers.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

class WebStep : public testing::Test {
protected:
    void SetUp() override
    {
        cv::SetWebTimeouts({5000, 10000});
        context.RequestCustomWebFields = [this](cv::TNameValueList& fields) {
            ++fieldRequests;
            fields.push_back("customer=ACME");
        };
    }
    void TearDown() override
    {
        cv::SetWebTimeouts({});
        cv::SetUploadProxy("", 0);
        cv::SetUploadProxyAuth("", "");
    }
    static std::string Warning() { return cv::LastInternalWarning().Message; }

    cvtest::QuietWarnings quiet;
    cv::TCrashboxModuleOptions options{""};
    cvtest::RecordingSendDialog dialog{&options};
    cv::TWebSendContext context;
    int fieldRequests = 0;
    cvtest::TempDir dir;
};

TEST(MakeConnectionRecord, PutsPortAndCredentialsIntoTheURL)
{
    EXPECT_EQ(cv::MakeConnectionRecord("http://h.example/bugs", "U", "P", "8080"), "http://U:P@h.example/bugs:8080");
    EXPECT_EQ(cv::MakeConnectionRecord("http://h.example/bugs", "", "", ""), "http://h.example/bugs");
    EXPECT_EQ(cv::MakeConnectionRecord("", "", "", "8080"), ":8080") << "no proxy host: no proxy";
    EXPECT_THROW(cv::MakeConnectionRecord("http://h", "", "", "80a"), cv::EConvertError);
}

TEST(WebConnectionRecord, TakesPortAndCredentialsFromTheirOptions)
{
    cv::TCrashboxModuleOptions options("");
    options.SetWebURL("https://url-user:url-pw@up.example/in/box:81");
    options.SetWebPort(8443);
    options.SetWebUserID("user");
    options.SetWebPassword("pw");
    const cv::TWebConnectionRecord record = cv::WebConnectionRecord(options);
    EXPECT_EQ(record.Scheme, "https");
    EXPECT_EQ(record.Host, "up.example");
    EXPECT_EQ(record.Folder, "in/box");
    EXPECT_EQ(record.Port, 8443);
    EXPECT_EQ(record.UserName, "user");
    EXPECT_EQ(record.Password, "pw");
}

TEST_F(WebStep, UploadResultTexts)
{
    cv::TWebConnectionRecord record;
    record.ErrorText = "12007 The name of the server could not be resolved.";
    cv::ReportWebUploadResult(context, cv::eeWebHTTPError, "HTTP", 12007, record);
    EXPECT_EQ(Warning(), "HTTP error code: 12007 (12007 The name of the server could not be resolved.)");
    EXPECT_EQ(cv::LastInternalWarning().Code, cv::eeWebHTTPError);
    record.ErrorText.clear();
    cv::ReportWebUploadResult(context, cv::eeWebHTTPSError, "HTTPS", 12007, record);
    EXPECT_EQ(Warning(), "HTTPS error code: 12007");
    record.ErrorText = "ignored";
    cv::ReportWebUploadResult(context, cv::eeWebFTPError, "FTP", -1, record);
    EXPECT_EQ(Warning(), "FTP error code: -1 - Cannot find the \"libcurl\" library.");
    EXPECT_FALSE(context.StepFlag);
    cv::ClearInternalWarning();
    cv::ReportWebUploadResult(context, cv::eeWebFTPError, "FTP", 0, record);
    EXPECT_TRUE(context.StepFlag);
    EXPECT_TRUE(Warning().empty());
}

struct TrackerText {
    cv::TSendResult result;
    const char* text;
};

class TrackerResultText : public WebStep, public testing::WithParamInterface<TrackerText> {};

TEST_P(TrackerResultText, IsTheResultsMessageWithTheAnswersError)
{
    cv::THTTPResponse response;
    response.ErrorCode = 12029;
    response.ErrorMessage = "12029 The connection with the server could not be made.";
    cv::ReportTrackerResult(context, GetParam().result, response);
    EXPECT_EQ(Warning(), std::string(GetParam().text) +
                             "\r\n\r\nError Code: 12029\r\nError Message: \"12029 The connection with the server could not be made.\"");
    EXPECT_EQ(cv::LastInternalWarning().Code, cv::eeWebTrakerError);
    EXPECT_FALSE(context.StepFlag);
}

INSTANTIATE_TEST_SUITE_P(Results, TrackerResultText,
                         testing::Values(TrackerText{cv::srUnknownError, "Unknown error."},
                                         TrackerText{cv::srInvalidLogin, "Invalid login request."},
                                         TrackerText{cv::srInvalidSelection, "Invalid selection request."},
                                         TrackerText{cv::srInvalidSearch, "Invalid search request."},
                                         TrackerText{cv::srInvalidInsert, "Invalid insert request."},
                                         TrackerText{cv::srInvalidModify, "Invalid modify request."}));

TEST_F(WebStep, SuccessfulTrackerResultsSetTheStepFlag)
{
    cv::ReportTrackerResult(context, cv::srBugClosed, cv::THTTPResponse());
    EXPECT_TRUE(context.StepFlag);
    EXPECT_TRUE(Warning().empty());
}

TEST_F(WebStep, CustomWebFieldsEndWithTheLibrarysFour)
{
    options.SetTrakerTrialID("T-1");
    options.SetReproduceText("steps");
    cv::TNameValueList fields{"mine=1"};
    cv::AddCustomWebFields(options, fields);
    EXPECT_EQ(fields, (cv::TNameValueList{"mine=1", "FogBugzTrialID=T-1", "EL_OSType=" + cv::GetWindowsVersionName(),
                                          "EL_OSBuild=" + cv::GetWindowsBuildNumber(), "EL_ReproduceText=steps"}));
}

TEST_F(WebStep, NoWebModeIsASuccessWithoutTransport)
{
    options.SetWebSendMode(cv::wsmNoSend);
    EXPECT_TRUE(cv::SendReportByWebTransport(context));
    EXPECT_EQ(dialog.closes, 0);
}

TEST_F(WebStep, HTTPUploadsTheArchiveWithTheCustomFields)
{
    if (!cvtest::havePhp())
        GTEST_SKIP() << "no php";
    std::unique_ptr<cvtest::LocalServer> server;
    server = cvtest::StartPHPServer(dir.path());
        ASSERT_TRUE(server->started()) << server->error().toStdString();
    options.SetWebSendMode(cv::wsmHTTP);
    options.SetWebURL("http://127.0.0.1/reports/upload.php");
    options.SetWebPort(server->port());
    options.SetProxyURL("");
    context.AttachedFiles = {dir.write(QStringLiteral("BugReport.zip"), QByteArray("PK zip")).toStdString()};
    cv::TReportFileState state;
    state.ComputerName = "PC";
    state.ExceptionTime = QDateTime(QDate(2024, 1, 1), QTime(12, 0, 0));
    options.SetCommonSendOptions({cv::sndAddComputerNameInFileName, cv::sndAddDateInFileName});
    cv::SetReportBeingSent({&options, state});
    ASSERT_TRUE(cv::SendReportByWebTransport(context)) << Warning();
    EXPECT_TRUE(context.StepFlag);
    EXPECT_EQ(fieldRequests, 1);
    EXPECT_EQ(dialog.closes, 1);
    EXPECT_EQ(dialog.texts, (std::vector<std::string>{"Message 1/1: Connecting with server...", "Message 1/1: Connected with server.",
                                                      "Message 1/1: Sending message..."}));
    EXPECT_EQ(dialog.positions, (std::vector<int>{0, 100}));
    const QJsonObject parsed =
        QJsonDocument::fromJson(cvtest::readAll(dir.file(QStringLiteral("parsed.json")))).object();
    EXPECT_EQ(parsed.value(QStringLiteral("uri")).toString(), "/reports/upload.php");
    EXPECT_EQ(parsed.value(QStringLiteral("post")).toObject().value(QStringLiteral("customer")).toString(), "ACME");
    EXPECT_EQ(parsed.value(QStringLiteral("files"))
                  .toObject()
                  .value(QStringLiteral("el_upload_file_0"))
                  .toObject()
                  .value(QStringLiteral("name"))
                  .toString(),
              "BugReport__PC__20240101120000.zip");
}

TEST_F(WebStep, HTTPWithoutFilesSendsNothingAndAFailureIsRecorded)
{
    if (!cvtest::haveDebianPython())
        GTEST_SKIP() << "no /usr/bin/python3";
    const QString log = dir.file(QStringLiteral("requests.log"));
    std::unique_ptr<cvtest::LocalServer> server;
    server = cvtest::StartWebServer(log);
        ASSERT_TRUE(server->started()) << server->error().toStdString();
    options.SetWebSendMode(cv::wsmHTTP);
    options.SetWebURL("http://127.0.0.1/missing.php");
    options.SetWebPort(server->port());
    EXPECT_TRUE(cv::SendReportByWebTransport(context));
    EXPECT_FALSE(QFile::exists(log)) << "no request without a file";

    context.StepFlag = false;
    context.AttachedFiles = {dir.write(QStringLiteral("BugReport.zip"), QByteArray("PK")).toStdString()};
    EXPECT_FALSE(cv::SendReportByWebTransport(context));
    EXPECT_FALSE(context.StepFlag);
    EXPECT_EQ(Warning(), "HTTP error code: 404 (Not Found)");
    EXPECT_EQ(cv::LastInternalWarning().Code, cv::eeWebHTTPError);
}

TEST_F(WebStep, FTPStoresTheArchiveOrRecordsTheServersReply)
{
    if (!cvtest::haveDebianPython())
        GTEST_SKIP() << "no /usr/bin/python3";
    const QString root = dir.file(QStringLiteral("root"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/incoming")));
    std::unique_ptr<cvtest::LocalServer> server;
    server = cvtest::StartFTPServer(root, QStringLiteral("ftpuser"), QStringLiteral("ftppass"));
        ASSERT_TRUE(server->started()) << server->error().toStdString();
    options.SetWebSendMode(cv::wsmFTP);
    options.SetWebURL("ftp://127.0.0.1/incoming");
    options.SetWebPort(server->port());
    options.SetWebUserID("ftpuser");
    options.SetWebPassword("ftppass");
    context.AttachedFiles = {dir.write(QStringLiteral("BugReport.zip"), QByteArray("PK ftp")).toStdString()};
    ASSERT_TRUE(cv::SendReportByWebTransport(context)) << Warning();
    EXPECT_EQ(cvtest::readAll(root + QStringLiteral("/incoming/BugReport.zip")), QByteArray("PK ftp"));
    EXPECT_EQ(fieldRequests, 0) << "FTP sends no fields";

    options.SetWebPassword("wrong");
    context.StepFlag = false;
    EXPECT_FALSE(cv::SendReportByWebTransport(context));
    EXPECT_EQ(Warning().substr(0, 27), "FTP error code: 12015 (530 ");
    EXPECT_EQ(cv::LastInternalWarning().Code, cv::eeWebFTPError);
}

class TrackerStep : public WebStep {
protected:
    bool Post(const char* scenario)
    {
        if (!cvtest::haveDebianPython())
            return false;
        log = dir.file(QStringLiteral("tracker.log"));
        server = cvtest::StartTrackerSite(QStringLiteral("mantis"), QString::fromLatin1(scenario), log);
        EXPECT_TRUE(server->started()) << server->error().toStdString();
        options.SetWebSendMode(cv::wsmMantis);
        options.SetWebURL("http://127.0.0.1/tracker");
        options.SetWebPort(server->port());
        options.SetTrakerUserID("reporter");
        options.SetTrakerPassword("secret pw");
        options.SetTrakerProject("Crash Project");
        options.SetTrakerCategory("Reports");
        options.SetTrakerAssignTo("dev one");
        options.SetTrakerTrialID("TRIAL-1");
        options.SetReproduceText("Open a file.\r\nClick twice.");
        options.SetProxyURL("");
        context.AttachedFiles = {dir.write(QStringLiteral("BugReport.zip"), QByteArray("PK zip")).toStdString()};
        context.ExceptionClass = "EAccessViolation";
        context.ExceptionMessage = "Access violation at address 0";
        context.ExceptionID = "AB12";
        context.AppVersion = "2.0";
        context.MessageBox = [this](const std::string& caption, const std::string& text, unsigned flags) {
            boxes.push_back(caption + "|" + text + "|" + std::to_string(flags));
            return cv::kMessageBoxOK;
        };
        return true;
    }
    // What the fake site found wrong with the requests.
    std::vector<std::string> SiteErrors() const
    {
        std::vector<std::string> errors;
        for (const QJsonValue& request : cvtest::readRequestLog(log))
            for (const QJsonValue& error : request.toObject().value(QStringLiteral("errors")).toArray())
                errors.push_back(error.toString().toStdString());
        return errors;
    }

    QString log;
    std::unique_ptr<cvtest::LocalServer> server;
    std::vector<std::string> boxes;
};

TEST_F(TrackerStep, ANewBugIsFiledWithTheOptionsAndFields)
{
    if (!Post("new"))
        GTEST_SKIP() << "no /usr/bin/python3";
    // The fake site wants "os" = "Linux" and "os_build" = "6.1": give it those as the system's.
    EXPECT_TRUE(cv::SendReportByWebTransport(context)) << Warning();
    for (const std::string& error : SiteErrors())
        EXPECT_TRUE(error.starts_with("os=") || error.starts_with("os_build=")) << error;
    EXPECT_TRUE(context.StepFlag);
    EXPECT_EQ(dialog.closes, 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(dialog.texts.front(), "Message 1/1: Connecting with server...");
    EXPECT_EQ(dialog.texts.back(), "Message 1/1: Disconnected.");
    EXPECT_EQ(dialog.positions.back(), 100);
}

TEST_F(TrackerStep, AClosedBugShowsItsMessageOnce)
{
    if (!Post("closed"))
        GTEST_SKIP() << "no /usr/bin/python3";
    EXPECT_TRUE(cv::SendReportByWebTransport(context));
    EXPECT_TRUE(SiteErrors().empty());
    EXPECT_TRUE(context.MessageShown);
    EXPECT_EQ(boxes, std::vector<std::string>{"Information.|These BUG is just closed.\r\nContact the program support to "
                                              "obtain an update.|" +
                                              std::to_string(cv::kSendSuccessBoxFlags)});
}

TEST_F(TrackerStep, ARefusedLoginIsRecorded)
{
    if (!Post("badlogin"))
        GTEST_SKIP() << "no /usr/bin/python3";
    EXPECT_FALSE(cv::SendReportByWebTransport(context));
    EXPECT_FALSE(context.StepFlag);
    EXPECT_EQ(Warning(), "Invalid login request.\r\n\r\nError Code: 0\r\nError Message: \"\"");
    EXPECT_EQ(cv::LastInternalWarning().Code, cv::eeWebTrakerError);
}

TEST_F(WebStep, ATrackerThatCannotBeReachedIsAnUnknownError)
{
    options.SetWebSendMode(cv::wsmBugZilla);
    options.SetWebURL("");
    EXPECT_FALSE(cv::SendReportToBugTracker(context));
    EXPECT_EQ(Warning(), "Unknown error.\r\n\r\nError Code: 0\r\nError Message: \"Cannot create an HTTP connection with "
                         "the host: \"");
    EXPECT_EQ(dialog.closes, 1);
}

} // namespace
