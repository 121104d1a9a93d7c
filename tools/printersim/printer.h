// The printer's side of a job: it takes in what the job reader finds, keeps the record of the job
// and answers in PJL (and ACL) the way the printer does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/printersim/job.h"
#include "tools/printersim/scenario.h"

namespace printersim {

struct PrinterConfig {
  std::string model = "V7200 series";   // MDL of the device id and INFO ID
  std::string manufacturer = "Varnex";  // MFG of the device id
  uint8_t firmware[4] = {1, 0, 3, 12};
  uint32_t code = 10001;  // device code at power-on
  int toner = 100;        // percent; negative: the printer does not report toner
  uint32_t pageCount = 0; // pages printed before the first job
  uint32_t memory = 67108864;
  uint16_t sleepTime = 5;  // minutes
  bool pageCountWithName = false;  // "PAGECOUNT=n" instead of the number on its own line
  Scenario scenario;
};

// What stays in the printer from one job to the next.
struct PrinterState {
  explicit PrinterState(const PrinterConfig& c)
      : config(c), code(c.code), toner(c.toner), pageCount(c.pageCount), sleepTime(c.sleepTime) {}
  PrinterConfig config;
  uint32_t code;
  int toner;
  uint32_t pageCount;
  uint16_t sleepTime;
  uint32_t jobs = 0;   // jobs begun
  uint64_t steps = 0;  // explicit steps so far
  bool silent = false;
  std::string deviceId() const;  // the IEEE 1284 device id string
  std::string firmwareRecord() const;  // the 255-byte answer of the vendor firmware request
};

struct AclExchange {
  uint64_t offset = 0;
  uint8_t request[16] = {};
  uint8_t reply[16] = {};
};

// The record of one job.
struct JobRecord {
  uint32_t number = 0;
  std::string via;  // "tcp", "usb" or "file"
  std::string name; // the job's PJL NAME
  std::vector<std::pair<uint64_t, std::string>> pjl;  // offset, line, in order received
  std::vector<uint64_t> uels;
  std::vector<AclExchange> acl;
  struct Stream {
    uint64_t offset = 0, length = 0;
    bool complete = false;  // read through END_DOC
    bool emptyDocument = false;
    std::vector<Page> pages;
    std::vector<SideBreak> sideBreaks;
  };
  std::vector<Stream> streams;
  std::vector<std::string> pageFiles;  // PNG file names, one per page in stream order
  std::vector<bool> pagePrinted;       // per page: false for pages before the JOB line's START
  std::vector<JobFault> faults;
  std::vector<std::string> replies;    // what the printer sent, in order
  uint32_t pagesPrinted = 0;           // sheets, with copies
  bool endReported = false;
  bool cancelled = false;
  uint64_t bytes = 0;
  bool ok() const { return faults.empty(); }
  std::string summary() const;  // the one line printed per job
  std::string json() const;
};

class Session : public JobListener {
 public:
  Session(PrinterState& printer, JobRecord& record);

  // Called by the I/O side as bytes arrive and steps are taken; replies collect in output().
  void onBytes(uint64_t received);
  void onStep();
  std::string& output() { return out_; }
  // Reading: false while the scenario stalls the reader; stallMs() > 0 gives a time limit.
  bool reading() const { return !stalled_; }
  uint32_t stallMs() const { return stallMs_; }
  void resume() { stalled_ = false; }
  // The timed status report that "@PJL USTATUS TIMED = n" asks for every n seconds (0: none).
  uint32_t timedSeconds() const { return ustatusDevice_ || ustatusJob_ || ustatusPage_ ? timed_ : 0; }
  void timedReport();

  void onUel(uint64_t offset) override;
  void onPjl(uint64_t offset, const std::string& line) override;
  void onAcl(uint64_t offset, const uint8_t* block) override;
  void onPage(const Page& page) override;
  void onStreamEnd(const StreamDecoder& stream) override;
  void onFault(const JobFault& fault) override;

 private:
  void send(const std::string& reply);
  void fire(Trigger trigger, uint64_t at);
  void apply(const Event& e);
  void reportDevice();
  void startJob(const std::string& name, uint32_t startPage);
  void endJob();

  PrinterState& printer_;
  JobRecord& record_;
  std::string out_;
  bool ustatusJob_ = false, ustatusPage_ = false, ustatusDevice_ = false;
  uint32_t timed_ = 0;
  bool jobStarted_ = false;
  bool starting_ = false;
  bool neverEnd_ = false;
  bool stalled_ = false;
  uint32_t stallMs_ = 0;
  uint32_t streamPages_ = 0;  // pages of the job's streams read so far
  uint32_t startPage_ = 1;    // the JOB line's START: earlier pages are read but not printed
  std::vector<bool> fired_;
};

}  // namespace printersim
