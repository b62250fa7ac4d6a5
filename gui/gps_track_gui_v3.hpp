// The desktop window: one form for the input track, the output paths and the
// options, the buttons that run the generation job and open its results, the
// busy bar and the status line.
#pragma once

#include "desktop.hpp"
#include "form_checks.hpp"

#include <QString>
#include <QWidget>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace gts_gui {

inline constexpr char APP_TITLE[] = "KESTRAVO  Track 분석기";

inline constexpr char AUTO_SPEED_LABEL[] = "기기 파일 자동 인식 (속도 단위·시간으로 속도 계산)";
inline constexpr char VMAX_AUTO_LABEL[] = "자동";
inline constexpr char START_LINE_LABEL[] = "출발선(위도,경도)";
inline constexpr char START_LINE_HINT[] = "비우면 트랙에서 찾음";

inline constexpr char STATUS_START[] = "CSV 또는 GPX 파일을 선택하세요.";
inline constexpr char STATUS_INPUT_CHOSEN[] = "입력 파일 선택됨.";
inline constexpr char STATUS_FOLDER_DROPPED[] = "폴더는 입력으로 쓸 수 없습니다. CSV 또는 GPX 파일을 끌어다 놓으세요.";
inline constexpr char STATUS_NOT_A_FILE_DROPPED[] = "끌어다 놓은 것이 이 컴퓨터의 파일이 아닙니다.";

class App : public QWidget {
    Q_OBJECT

public:
    explicit App(std::shared_ptr<Desktop> desktop = make_qt_desktop(), QWidget* parent = nullptr);
    ~App() override;

    // The form's fields; typing into them changes what the next job gets.
    QLineEdit* in_file = nullptr;
    QLineEdit* out_html = nullptr;
    QLineEdit* out_png = nullptr;
    QLineEdit* out_gpx = nullptr;
    QLineEdit* vmax = nullptr;
    // Vmax fitted to the track; the field then shows the last job's choice and can't be typed in.
    QCheckBox* vmax_auto = nullptr;
    QLineEdit* threshold = nullptr;
    QLineEdit* weight = nullptr;
    // Read device files: speeds in other units, speeds derived from times, logger CSV dialects.
    QCheckBox* auto_speed = nullptr;
    // The start/finish line as "LAT,LON"; empty finds it on the track.
    QLineEdit* start_line = nullptr;
    QLabel* status = nullptr;
    // The last job's summary: distance, duration, average and top speed, best lap.
    QLabel* summary = nullptr;
    // Where the last job's speeds came from; empty when there's nothing to say.
    QLabel* speed_note = nullptr;
    QProgressBar* prog = nullptr;
    // "취소": stops every running job of this window; enabled while one runs.
    QPushButton* cancel_button = nullptr;

    QString status_text() const;
    // True while the progress bar runs its busy animation.
    bool busy() const;

    // Jobs of this process whose thread hasn't ended yet, over all windows.
    static int running_jobs();

public slots:
    void browse_in();
    void browse_html();
    void browse_png();
    void browse_gpx();
    void open_html();
    void open_folder();
    // Checks the form and starts one background job; every accepted press starts its own.
    void run();
    // Asks every running job of this window to stop at its next check.
    void cancel();
    // The input path as "..." sets it: the field, the default output names, the status.
    void take_input(const QString& path);
    // A path typed into the input field: outputs that are empty or hold the last
    // input's default names get this one's.
    void take_typed_input();

signals:
    void status_changed(const QString& text);
    // A job has shown its last box (question or error) and ends.
    void job_finished();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _ui();
    // The form's values for one job; throws gts_app::FormError with the first problem.
    gts_app::JobSettings _validate() const;

    void set_status(const QString& text);
    void set_speed_note(const QString& text);
    void set_summary(const QString& text);
    void set_busy(bool on);
    void browse_output(QLineEdit* field, const QString& suffix, const FileFilter& filter);
    void fill_default_outputs(const std::string& previous_input, const std::string& input);
    void take_dropped(const QList<QUrl>& urls);
    // The stop request of a job that started, until its work ends (UI thread only).
    void job_started(const std::shared_ptr<std::atomic<bool>>& flag);
    void job_work_ended(const std::shared_ptr<std::atomic<bool>>& flag);

    std::shared_ptr<Desktop> desktop_;
    // The input whose default names the output fields were last given.
    std::string defaults_input_;
    std::vector<std::shared_ptr<std::atomic<bool>>> running_;
};

}  // namespace gts_gui
