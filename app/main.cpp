// The program's entry: reads its own options, chooses the capture device, registers the
// resources and hands the rest of the command line to the framework, which starts the toolkit
// (saying so on standard error and failing when no display can be opened), runs the
// application object's InitInstance and then the message loop.
#include "app/command_line.h"
#include "app/tavrel_test_app.h"
#include "cameras/drivers/list_devices.h"
#include "cameras/drivers/output_file.h"
#include "cameras/measure/measure_run.h"
#include "cameras/sweep/test_formats_run.h"
#include "platform/framework/framework.h"
#include "res/resources.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string ProgramName(const char* argv0) {
  std::string name = argv0 ? argv0 : "tavreltest";
  const auto slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  using tavrel::app::StartAction;
  const tavrel::app::CommandLineOptions options =
      tavrel::app::ParseCommandLineOptions(argc, argv, std::getenv("TAVRELTEST_DEVICE"));
  const std::string program = ProgramName(argc > 0 ? argv[0] : nullptr);

  switch (options.action) {
    case StartAction::Help:
    case StartAction::Version: {
      const std::string text =
          options.action == StartAction::Help ? tavrel::app::UsageText(program) : tavrel::app::VersionLine() + "\n";
      if (std::string why; !cameras::drivers::WriteOutput(stdout, text, &why)) {
        std::fprintf(stderr, "%s: write error: %s\n", program.c_str(), why.c_str());
        return 1;
      }
      return 0;
    }
    case StartAction::Error:
      std::fputs(tavrel::app::UsageErrorText(program, options.error).c_str(), stderr);
      return tavrel::app::kExitUsage;
    case StartAction::ListDevices:
      // The same facts as File > Device shows; a camera that can not be used now gets a fourth
      // field saying why (busy, no permission).
      return cameras::drivers::RunListDevices(options.json, stdout, stderr);
    case StartAction::Measure: {
      // No toolkit and no window: only the driver and its statistics.
      cameras::measure::MeasureRequest request;
      request.seconds = options.measureSeconds;
      request.device = options.device;
      request.format = options.measureFormat;
      if (options.measureRegion == "whole") request.region = cameras::statistics::PictureRegion::kWhole;
      if (options.measureRegion == "tenth") request.region = cameras::statistics::PictureRegion::kCentreTenth;
      request.json = options.json;
      request.framesPath = options.measureFrames;
      return cameras::measure::RunMeasure(request, stdout, stderr);
    }
    case StartAction::TestFormats: {
      // No toolkit and no window, as for --measure.
      cameras::sweep::TestFormatsRequest request;
      request.seconds = options.testSeconds;
      request.device = options.device;
      request.only = options.testOnly;
      request.kind = static_cast<cameras::sweep::ReportKind>(static_cast<int>(options.reportKind));
      request.file = options.reportFile;
      request.thresholds.minRateShare = options.minRateShare;
      request.thresholds.maxDropShare = options.maxDropShare;
      return cameras::sweep::RunTestFormats(request, stdout, stderr);
    }
    case StartAction::Run:
      break;
  }
  for (const std::string& note : options.notes) std::fprintf(stderr, "%s: %s\n", program.c_str(), note.c_str());
  // The device list the Device menu and --list-devices show.
  theApp.Devices().SetChoice(options.device);
  if (options.device.empty() && theApp.Devices().Devices().empty()) {
    std::fprintf(stderr,
                 "%s: no video capture device found; to see the built-in test pattern instead, start it "
                 "with --device pattern\n",
                 program.c_str());
  }

  platform::framework::RegisterResources(tavrel::res::ProgramResources());

  // The framework keeps argc/argv for the whole run: they live in this frame until main returns.
  std::vector<std::string> args = options.rest;
  std::vector<char*> frameworkArgv;
  frameworkArgv.reserve(args.size() + 1);
  for (std::string& arg : args) frameworkArgv.push_back(arg.data());
  frameworkArgv.push_back(nullptr);
  int frameworkArgc = static_cast<int>(args.size());
  return platform::framework::RunApplication(frameworkArgc, frameworkArgv.data());
}
