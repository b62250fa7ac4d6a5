// The form checks that the window and the command line share: the order of the
// checks, their exact words, and what counts as a number.
#include "form_checks.hpp"

#include "test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using gts_app::FormError;
using gts_app::FormTexts;
using gts_app::JobSettings;

// "{in}" in the input field stands for a track file that exists.
struct FormCase {
    const char* name;
    FormTexts form;
    const char* message;  // nullptr: the form is valid
    double vmax = 300.0;
    double thr = 0.9;
    int w = 5;
};

FormTexts texts(const char* in, const char* html, const char* vmax = "300", const char* thr = "0.90",
                const char* weight = "5")
{
    FormTexts f;
    f.in_file = in;
    f.out_html = html;
    f.vmax = vmax;
    f.threshold = thr;
    f.weight = weight;
    return f;
}

class FormChecks : public ::testing::TestWithParam<FormCase> {
protected:
    gts_test::TempDir dir;
    std::string input = dir.write("ride.csv", "Latitude,Longitude,Speed(km/h)\n").string();

    FormTexts resolved(FormTexts f) const
    {
        if (auto at = f.in_file.find("{in}"); at != std::string::npos) f.in_file.replace(at, 4, input);
        return f;
    }
};

TEST_P(FormChecks, RefusesWithFirstProblemOrReturnsValues)
{
    const FormCase& c = GetParam();
    const FormTexts form = resolved(c.form);
    if (c.message) {
        EXPECT_THAT([&] { gts_app::validate_form(form); }, ::testing::ThrowsMessage<FormError>(::testing::StrEq(c.message)));
        return;
    }
    const JobSettings job = gts_app::validate_form(form);
    EXPECT_EQ(job.in_path, input);
    EXPECT_EQ(job.vmax, c.vmax);
    EXPECT_EQ(job.thr, c.thr);
    EXPECT_EQ(job.w, c.w);
}

const FormTexts ok = texts("{in}", "out.html");

FormTexts with_vmax(const char* v) { FormTexts f = ok; f.vmax = v; return f; }
FormTexts with_thr(const char* v) { FormTexts f = ok; f.threshold = v; return f; }
FormTexts with_weight(const char* v) { FormTexts f = ok; f.weight = v; return f; }

INSTANTIATE_TEST_SUITE_P(
    Table, FormChecks,
    ::testing::Values(
        FormCase{"Defaults", ok, nullptr},
        FormCase{"InputWithBlanksAround", texts("  {in}\t", "o.html"), nullptr},
        FormCase{"InputBlanksOnly", texts("   ", "o.html"), gts_app::MSG_NO_INPUT},
        FormCase{"InputEmpty", texts("", "o.html"), gts_app::MSG_NO_INPUT},
        FormCase{"InputMissing", texts("{in}.missing", "o.html"), gts_app::MSG_NO_INPUT},
        FormCase{"HtmlEmpty", texts("{in}", ""), gts_app::MSG_NO_HTML},
        FormCase{"HtmlBlanksOnly", texts("{in}", " \t "), gts_app::MSG_NO_HTML},

        FormCase{"VmaxExponent", with_vmax("3e2"), nullptr, 300.0},
        FormCase{"VmaxBlanksAround", with_vmax("  120.5 "), nullptr, 120.5},
        FormCase{"VmaxPlusSign", with_vmax("+50"), nullptr, 50.0},
        FormCase{"VmaxWithUnit", with_vmax("300km"), gts_app::MSG_VMAX_NUMBER},
        FormCase{"VmaxEmpty", with_vmax(""), gts_app::MSG_VMAX_NUMBER},
        FormCase{"VmaxDecimalComma", with_vmax("300,5"), gts_app::MSG_VMAX_NUMBER},
        FormCase{"VmaxNan", with_vmax("nan"), gts_app::MSG_VMAX_NUMBER},
        FormCase{"VmaxInfinity", with_vmax("Infinity"), gts_app::MSG_VMAX_NUMBER},
        FormCase{"VmaxNegativeInf", with_vmax("-inf"), gts_app::MSG_VMAX_NUMBER},
        FormCase{"VmaxOutOfRange", with_vmax("1e400"), gts_app::MSG_VMAX_NUMBER},
        FormCase{"VmaxNegative", with_vmax("-1"), gts_app::MSG_VMAX_POSITIVE},
        FormCase{"VmaxZero", with_vmax("0"), gts_app::MSG_VMAX_POSITIVE},

        FormCase{"ThresholdZero", with_thr("0"), nullptr, 300.0, 0.0},
        FormCase{"ThresholdOne", with_thr("1"), nullptr, 300.0, 1.0},
        FormCase{"ThresholdAboveOne", with_thr("1.01"), gts_app::MSG_THRESHOLD_RANGE},
        FormCase{"ThresholdBelowZero", with_thr("-0.01"), gts_app::MSG_THRESHOLD_RANGE},
        FormCase{"ThresholdNan", with_thr("NaN"), gts_app::MSG_THRESHOLD_NUMBER},
        FormCase{"ThresholdPercent", with_thr("90%"), gts_app::MSG_THRESHOLD_NUMBER},

        FormCase{"WeightFractionTruncated", with_weight("2.9"), nullptr, 300.0, 0.9, 2},
        FormCase{"WeightExponent", with_weight("1e1"), nullptr, 300.0, 0.9, 10},
        FormCase{"WeightBelowOneAfterTruncation", with_weight("0.9"), gts_app::MSG_WEIGHT_POSITIVE},
        FormCase{"WeightNegative", with_weight("-3"), gts_app::MSG_WEIGHT_POSITIVE},
        FormCase{"WeightText", with_weight("five"), gts_app::MSG_WEIGHT_INTEGER},
        FormCase{"WeightInf", with_weight("inf"), gts_app::MSG_WEIGHT_INTEGER},
        FormCase{"WeightBeyondInteger", with_weight("1e12"), gts_app::MSG_WEIGHT_INTEGER},

        // Only the first problem is reported.
        FormCase{"MissingInputBeforeBadVmax", texts("", "", "x"), gts_app::MSG_NO_INPUT},
        FormCase{"MissingHtmlBeforeBadVmax", texts("{in}", "", "x"), gts_app::MSG_NO_HTML},
        FormCase{"BadVmaxBeforeBadThreshold",
                 texts("{in}", "o", "-1", "x"), gts_app::MSG_VMAX_POSITIVE},
        FormCase{"BadThresholdBeforeBadWeight",
                 texts("{in}", "o", "300", "2", "x"), gts_app::MSG_THRESHOLD_RANGE}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

TEST(FormChecksOutputs, PathsAreStrippedAndBlankOptionalOutputsMeanNone)
{
    gts_test::TempDir dir;
    const auto input = dir.write("ride.csv", "x\n").string();
    FormTexts form = texts(input.c_str(), "  /tmp/a b/map.html ");
    form.out_png = "   ";
    form.out_gpx = "\tout.gpx ";
    const JobSettings job = gts_app::validate_form(form);
    EXPECT_EQ(job.out_html, "/tmp/a b/map.html");
    EXPECT_EQ(job.out_png, "");
    EXPECT_EQ(job.out_gpx, "out.gpx");
}

TEST(FormChecksOutputs, InputMayBeAFolder)
{
    gts_test::TempDir dir;
    EXPECT_NO_THROW(gts_app::validate_form(texts(dir.path().c_str(), "o.html")));
}

struct DefaultOutputCase {
    const char* in;
    const char* expected;
};

class DefaultOutput : public ::testing::TestWithParam<DefaultOutputCase> {};

TEST_P(DefaultOutput, ReplacesTheExtensionOfTheLastComponent)
{
    EXPECT_EQ(gts_app::default_output(GetParam().in, "_track.html"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, DefaultOutput,
                         ::testing::Values(DefaultOutputCase{"/data/ride.csv", "/data/ride_track.html"},
                                           DefaultOutputCase{"/data/ride", "/data/ride_track.html"},
                                           DefaultOutputCase{"/data/my.ride.gpx", "/data/my.ride_track.html"},
                                           DefaultOutputCase{"/data.d/ride", "/data.d/ride_track.html"},
                                           DefaultOutputCase{"/data/.gpx", "/data/.gpx_track.html"},
                                           DefaultOutputCase{"ride.CSV", "ride_track.html"}));

}  // namespace

namespace {

TEST(FormChecksPlaces, LatitudeCommaLongitude)
{
    struct Case {
        const char* text;
        std::optional<std::pair<double, double>> place;
    };
    const Case cases[] = {
        {"34.7330756,126.4165630", std::pair{34.7330756, 126.4165630}},
        {" -33.9 , 18.4 ", std::pair{-33.9, 18.4}},
        {"90,-180", std::pair{90.0, -180.0}},
        {"34.7", std::nullopt},
        {"34.7,", std::nullopt},
        {"90.1,0", std::nullopt},
        {"0,180.5", std::nullopt},
        {"34,7,126,4", std::nullopt},  // decimal commas are not read: the comma parts the two numbers
        {"nan,0", std::nullopt},
        {"34.7 126.4", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto place = gts_app::parse_place(c.text);
        ASSERT_EQ(place.has_value(), c.place.has_value()) << c.text;
        if (!place) continue;
        EXPECT_EQ(place->lat, c.place->first) << c.text;
        EXPECT_EQ(place->lon, c.place->second) << c.text;
    }
}

TEST(FormChecksPlaces, AnalysisTextsReachTheJob)
{
    gts_test::TempDir dir;
    FormTexts form;
    form.in_file = gps_track_speed::utf8_text(dir.write("ride.csv", "x"));
    form.out_html = gps_track_speed::utf8_text(dir / "ride.html");
    form.start_line = " 34.5,126.5 ";
    form.sectors = "4";
    form.sector_lines = {"34.6,126.6", "34.7,126.7"};
    form.out_summary_json = gps_track_speed::utf8_text(dir / "summary.json");
    const JobSettings job = gts_app::validate_form(form);
    ASSERT_TRUE(job.start_line);
    EXPECT_EQ(job.start_line->lat, 34.5);
    EXPECT_EQ(job.sectors, 4);
    ASSERT_EQ(job.sector_lines.size(), 2u);
    EXPECT_EQ(job.sector_lines[1].lon, 126.7);
    EXPECT_EQ(job.out_summary_json, form.out_summary_json);
}

}  // namespace

namespace {

// With Vmax fitted to the track, the Vmax text isn't read: whatever it holds, the form passes.
TEST(FormChecksVmaxAuto, LeavesTheVmaxTextUnread)
{
    gts_test::TempDir dir;
    const std::string input = dir.write("ride.csv", "Latitude,Longitude,Speed(km/h)\n").string();
    for (const char* vmax : {"", "x", "-1", "300"}) {
        FormTexts form = texts(input.c_str(), "out.html", vmax);
        form.vmax_auto = true;
        EXPECT_TRUE(gts_app::validate_form(form).vmax_auto) << vmax;
    }
}

}  // namespace

