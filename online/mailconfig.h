#pragma once
// The settings of the mail channels, read from the SYS_ fields of the system data set;
// the three account passwords come from the user's secrets store instead, never from
// the data set that the server shares.

#include <cstdint>
#include <string>

namespace qv {

class TGenericDataSet;

class TMailConfig {
public:
    TMailConfig() { UpdateConfig(); }
    // Re-reads every member (the main window's system data set; none reads defaults).
    void UpdateConfig();
    void UpdateConfig(const TGenericDataSet* systemData);
    // False when a setting that sending needs is missing; errmsg gets every complaint,
    // each followed by CR LF, also when the result is true.
    bool CheckConfig(std::string& errmsg) const;

    const std::string& ESMTPServer() const { return FSMTPServer; }
    uint32_t ESMTPPort() const { return FSMTPPort; }
    const std::string& ESMTPUser() const { return FSMTPUser; }
    const std::string& ESMTPPassword() const { return FSMTPPassword; }
    const std::string& EMailFromAddr() const { return FMailFromAddr; }
    const std::string& EMailFromName() const { return FMailFromName; }
    const std::string& EMailReplyToAddr() const { return FMailReplyToAddr; }
    const std::string& EMailTestReceiver() const { return FMailTestReceiver; }
    const std::string& EMailTestCCReceiver() const { return FMailTestCcReceiver; }
    const std::string& EMailBccReceiver() const { return FMailBccReceiver; }
    const std::string& EMailCcReceiver() const { return FMailCcReceiver; }
    const std::string& EAPIBaseURL() const { return FAPIBaseURL; }
    const std::string& EAPIPassword() const { return FAPIPassword; }
    const std::string& EAPIUser() const { return FAPIUser; }

    std::string FSMTPServer;
    uint32_t FSMTPPort = 587;
    std::string FSMTPUser;
    std::string FSMTPPassword;
    // A CA file for the SMTP server's chain (empty: the system store); "1" in the
    // opt-out turns verification off.
    std::string FSMTPCAFile;
    bool FSMTPTLSNoVerify = false;
    std::string FMailFromAddr;
    std::string FMailFromName;
    std::string FMailReplyToAddr;
    std::string FMailTestReceiver;
    std::string FMailTestCcReceiver;
    std::string FMailBccReceiver;
    std::string FMailCcReceiver;
    std::string FAPIBaseURL;
    std::string FAPIPassword;
    std::string FAPIUser;
    // The web services' client (mail, template and merge services): a CA file in place
    // of the system store, and the logged opt-out of certificate checks ("1").
    std::string FAPICAFile;
    bool FAPITLSNoVerify = false;
};

class TDocxConfig {
public:
    TDocxConfig() { UpdateConfig(); }
    void UpdateConfig();
    void UpdateConfig(const TGenericDataSet* systemData);
    bool CheckConfig(std::string& errmsg) const;

    const std::string& EAPIBaseURL() const { return FAPIBaseURL; }
    const std::string& EAPIPassword() const { return FAPIPassword; }
    const std::string& EAPIUser() const { return FAPIUser; }
    const std::string& EOutputPath() const { return FOutputPath; }
    bool ESaveAsPDF() const { return FSaveAsPDF; }
    bool ESaveAsDocx() const { return FSaveAsDocx; }
    bool ESendToPrinter() const { return FSendToPrinter; }

    std::string FAPIBaseURL;
    std::string FAPIPassword;
    std::string FAPIUser;
    std::string FOutputPath;
    bool FSaveAsPDF = true;
    bool FSaveAsDocx = true;
    bool FSendToPrinter = true;
};

// The process-wide instances, made (and so read) on first use.
TMailConfig& MailConfig();
TDocxConfig& DocxConfig();
// Frees both, so that the next access reads the settings again.
void FreeMailConfigs();

} // namespace qv
