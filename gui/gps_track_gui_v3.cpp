#include "gps_track_gui_v3.hpp"

#include "generation_job.hpp"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace gts_gui {

namespace {

std::atomic<int> jobs_running{0};

QString qs(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString stripped_field(const QLineEdit* field)
{
    return qs(gts_app::stripped(field->text().toStdString()));
}

// The absolute, cleaned form of a path as the user typed it.
QString absolute_path(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Wraps a widget in a frame with the given padding around it; `stretch_after` keeps
// the widget at its natural width on the left of the frame.
QWidget* padded(QWidget* widget, QMargins margins, bool stretch_after = false)
{
    auto* frame = new QWidget;
    auto* box = new QHBoxLayout(frame);
    box->setContentsMargins(margins);
    box->setSpacing(0);
    box->addWidget(widget);
    if (stretch_after) box->addStretch(1);
    return frame;
}

// Runs an effect of a job on the UI thread and waits until it is done. The effect is
// posted to the application object, which outlives every window, and it looks up the
// window only there: a window closed while the job runs is simply no longer touched.
template <class Effect>
void on_ui(const QPointer<App>& app, Effect&& effect)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            if (App* window = app.data()) effect(*window);
        },
        Qt::BlockingQueuedConnection);
}

}  // namespace

App::App(std::shared_ptr<Desktop> desktop, QWidget* parent)
    : QWidget(parent), desktop_(std::move(desktop))
{
    setWindowTitle(qs(APP_TITLE));
    resize(820, 460);
    setMinimumSize(780, 420);
    _ui();
    // A track dragged from the file manager may land anywhere on the window; the
    // fields would otherwise take it as text and paste its address.
    setAcceptDrops(true);
    for (QLineEdit* field : findChildren<QLineEdit*>()) field->installEventFilter(this);
    connect(in_file, &QLineEdit::editingFinished, this, &App::take_typed_input);
}

App::~App()
{
    // Closing hides the window, and the field that had the focus loses it: its signals
    // and events must not reach this window once its members are being destroyed.
    for (QLineEdit* field : findChildren<QLineEdit*>()) {
        field->removeEventFilter(this);
        disconnect(field, nullptr, this, nullptr);
    }
}

QString App::status_text() const
{
    return status->text();
}

bool App::busy() const
{
    return prog->minimum() == 0 && prog->maximum() == 0;
}

int App::running_jobs()
{
    return jobs_running.load();
}

void App::_ui()
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    grid->setColumnStretch(1, 1);

    auto* title = new QLabel(qs(APP_TITLE));
    title->setObjectName("title");
    // Segoe UI is the Windows face; elsewhere a face with Hangul glyphs takes over.
    QFont title_font;
    title_font.setFamilies({"Segoe UI", "Noto Sans CJK KR", "NanumGothic"});
    title_font.setPointSize(16);
    title_font.setBold(true);
    title->setFont(title_font);
    grid->addWidget(padded(title, {0, 0, 0, 12}, true), 0, 0, 1, 3);

    auto row = [&](const char* label, QLineEdit*& field, int r, void (App::*command)()) {
        field = new QLineEdit;
        grid->addWidget(new QLabel(qs(label)), r, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(padded(field, {6, 0, 6, 0}), r, 1);
        if (command) {
            auto* button = new QPushButton("...");
            connect(button, &QPushButton::clicked, this, command);
            grid->addWidget(button, r, 2);
        }
    };
    row("입력(CSV/GPX)", in_file, 1, &App::browse_in);
    row("출력 HTML", out_html, 2, &App::browse_html);
    row("출력 PNG(옵션)", out_png, 3, &App::browse_png);
    row("출력 GPX(옵션)", out_gpx, 4, &App::browse_gpx);

    auto* options = new QGroupBox(qs("옵션"));
    auto* option_grid = new QGridLayout(options);
    option_grid->setContentsMargins(10, 10, 10, 10);
    option_grid->setHorizontalSpacing(0);
    const int ten_chars = QFontMetrics(font()).horizontalAdvance(QString(10, '0')) +
                          2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 4;
    auto option = [&](const char* label, QLineEdit*& field, const char* initial, int column, int right_pad) {
        field = new QLineEdit(qs(initial));
        field->setFixedWidth(ten_chars);
        option_grid->addWidget(new QLabel(qs(label)), 0, column, Qt::AlignLeft);
        option_grid->addWidget(padded(field, {6, 0, right_pad, 0}), 0, column + 1, Qt::AlignLeft);
    };
    option("Vmax(km/h)", vmax, "300", 0, 6);
    vmax_auto = new QCheckBox(qs(VMAX_AUTO_LABEL));
    vmax_auto->setToolTip(qs("트랙 속도의 99.5 백분위수 바로 위의 어림수를 Vmax로 씁니다"));
    connect(vmax_auto, &QCheckBox::toggled, vmax, &QLineEdit::setDisabled);
    // The check box sits in the stretch column's place of the row above the threshold's:
    // its own column, so that the fields keep their places.
    option_grid->addWidget(padded(vmax_auto, {0, 0, 18, 0}), 0, 2, Qt::AlignLeft);
    option("Threshold(0~1)", threshold, "0.90", 3, 18);
    option("선 굵기", weight, "5", 5, 0);
    option_grid->setColumnStretch(7, 1);
    auto_speed = new QCheckBox(qs(AUTO_SPEED_LABEL));
    option_grid->addWidget(padded(auto_speed, {0, 8, 0, 0}), 1, 0, 1, 8, Qt::AlignLeft);
    // A row of its own, so that its longer label leaves the columns above as they are.
    auto* line_row = new QWidget;
    auto* line_layout = new QHBoxLayout(line_row);
    line_layout->setContentsMargins(0, 8, 0, 0);
    line_layout->setSpacing(6);
    start_line = new QLineEdit;
    start_line->setPlaceholderText(qs(START_LINE_HINT));
    start_line->setFixedWidth(3 * ten_chars);
    line_layout->addWidget(new QLabel(qs(START_LINE_LABEL)));
    line_layout->addWidget(start_line);
    line_layout->addStretch(1);
    option_grid->addWidget(line_row, 2, 0, 1, 8);
    grid->addWidget(padded(options, {0, 12, 0, 0}), 5, 0, 1, 3);

    auto* bar = new QWidget;
    auto* buttons = new QHBoxLayout(bar);
    buttons->setContentsMargins(0, 14, 0, 0);
    buttons->setSpacing(8);
    auto button = [&](const char* text, void (App::*command)()) {
        auto* b = new QPushButton(qs(text));
        connect(b, &QPushButton::clicked, this, command);
        buttons->addWidget(b);
    };
    button("생성하기", &App::run);
    cancel_button = new QPushButton(qs("취소"));
    cancel_button->setEnabled(false);
    connect(cancel_button, &QPushButton::clicked, this, &App::cancel);
    buttons->addWidget(cancel_button);
    button("HTML 열기", &App::open_html);
    button("폴더 열기", &App::open_folder);
    buttons->addStretch(1);
    grid->addWidget(bar, 6, 0, 1, 3);

    prog = new QProgressBar;
    prog->setTextVisible(false);
    set_busy(false);
    grid->addWidget(padded(prog, {0, 16, 0, 0}), 7, 0, 1, 3);

    status = new QLabel(qs(STATUS_START));
    grid->addWidget(padded(status, {0, 8, 0, 0}, true), 8, 0, 1, 3);

    summary = new QLabel;
    summary->setWordWrap(true);
    summary->setVisible(false);
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(padded(summary, {0, 4, 0, 0}), 9, 0, 1, 3);

    speed_note = new QLabel;
    speed_note->setWordWrap(true);
    speed_note->setVisible(false);
    grid->addWidget(padded(speed_note, {0, 4, 0, 0}), 10, 0, 1, 3);

    // The form keeps to the top; a taller window adds empty room below it.
    grid->setRowStretch(11, 1);
}

void App::set_status(const QString& text)
{
    status->setText(text);
    emit status_changed(text);
}

void App::set_summary(const QString& text)
{
    summary->setText(text);
    summary->setVisible(!text.isEmpty());
}

void App::set_speed_note(const QString& text)
{
    speed_note->setText(text);
    speed_note->setVisible(!text.isEmpty());
}

void App::set_busy(bool on)
{
    if (on) {
        prog->setRange(0, 0);
    } else {
        prog->setRange(0, 100);
        prog->setValue(0);
    }
}

void App::browse_in()
{
    const QString path = desktop_->open_file(this, qs("입력 파일 선택 (CSV/GPX)"),
                                             {{"CSV/GPX", "*.csv *.gpx"},
                                              {"CSV", "*.csv"},
                                              {"GPX", "*.gpx"},
                                              {"All files", "*.*"}});
    if (path.isEmpty()) return;
    take_input(path);
}

void App::take_input(const QString& path)
{
    // The fields hold the names made for the last input that gave them defaults, even
    // when the field has been edited since without Enter.
    const std::string previous = defaults_input_.empty() ? in_file->text().toStdString() : defaults_input_;
    in_file->setText(path);
    fill_default_outputs(previous, path.toStdString());
    set_status(qs(STATUS_INPUT_CHOSEN));
}

void App::take_typed_input()
{
    const std::string typed = gts_app::stripped(in_file->text().toStdString());
    if (typed.empty() || typed == defaults_input_) return;
    fill_default_outputs(defaults_input_, typed);
}

void App::fill_default_outputs(const std::string& previous, const std::string& in)
{
    // Fields that are exactly empty get a default; even blanks are the user's choice. A
    // field still holding the previous input's default follows the new input too: kept,
    // it would write over the first track's results, or be the new input itself when
    // that is one of them (ride_track.gpx chosen after ride.csv).
    for (auto [field, suffix] : {std::pair{out_html, "_track.html"}, std::pair{out_png, "_track.png"},
                                 std::pair{out_gpx, "_track.gpx"}}) {
        const bool previous_default =
            !previous.empty() && field->text() == qs(gts_app::default_output(previous, suffix));
        if (field->text().isEmpty() || previous_default) field->setText(qs(gts_app::default_output(in, suffix)));
    }
    defaults_input_ = in;
}

void App::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void App::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasUrls()) return;
    event->acceptProposedAction();
    take_dropped(event->mimeData()->urls());
}

bool App::eventFilter(QObject* watched, QEvent* event)
{
    // Files dropped on a field count as dropped on the window; plain text still goes into the field.
    const auto type = event->type();
    if (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        if (drop->mimeData()->hasUrls()) {
            drop->acceptProposedAction();
            if (type == QEvent::Drop) take_dropped(drop->mimeData()->urls());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void App::take_dropped(const QList<QUrl>& urls)
{
    if (urls.isEmpty()) return;
    const QUrl& first = urls.first();
    if (!first.isLocalFile()) {
        set_status(qs(STATUS_NOT_A_FILE_DROPPED));
        return;
    }
    const QString path = first.toLocalFile();  // as the file dialog gives it, '/' separated
    if (QFileInfo(path).isDir()) {
        set_status(qs(STATUS_FOLDER_DROPPED));
        return;
    }
    take_input(path);
    if (urls.size() > 1)
        set_status(qs("파일 ") + QString::number(urls.size()) + qs("개 중 첫 파일만 입력으로 사용합니다: ") +
                   QFileInfo(path).fileName());
}

void App::browse_output(QLineEdit* field, const QString& suffix, const FileFilter& filter)
{
    // A cancelled dialog answers with an empty path, which empties the field.
    field->setText(desktop_->save_file(this, suffix, filter));
}

void App::browse_html()
{
    browse_output(out_html, "html", {"HTML", "*.html"});
}

void App::browse_png()
{
    browse_output(out_png, "png", {"PNG", "*.png"});
}

void App::browse_gpx()
{
    browse_output(out_gpx, "gpx", {"GPX", "*.gpx"});
}

void App::open_html()
{
    const QString p = stripped_field(out_html);
    if (!p.isEmpty() && QFileInfo::exists(p)) {
        // A file URL made from the path itself, so '#', '%', blanks and drive letters survive.
        desktop_->open_url(QUrl::fromLocalFile(absolute_path(p)));
        return;
    }
    desktop_->information(this, qs("안내"), qs("HTML 파일이 아직 없거나 경로가 올바르지 않습니다."));
}

void App::open_folder()
{
    QString p = stripped_field(out_html);
    if (p.isEmpty()) p = stripped_field(in_file);
    if (p.isEmpty()) return;
    const QString folder = QDir::toNativeSeparators(QFileInfo(absolute_path(p)).absolutePath());
    if (!desktop_->open_folder(folder)) desktop_->information(this, qs("폴더"), folder);
}

gts_app::JobSettings App::_validate() const
{
    return gts_app::validate_form({
        .in_file = in_file->text().toStdString(),
        .out_html = out_html->text().toStdString(),
        .out_png = out_png->text().toStdString(),
        .out_gpx = out_gpx->text().toStdString(),
        .vmax = vmax->text().toStdString(),
        .threshold = threshold->text().toStdString(),
        .weight = weight->text().toStdString(),
        .auto_speed = auto_speed->isChecked(),
        .vmax_auto = vmax_auto->isChecked(),
        .start_line = start_line->text().toStdString(),
    });
}

void App::run()
{
    gts_app::JobSettings job;
    try {
        job = _validate();
    } catch (const gts_app::FormError& e) {
        desktop_->warning(this, qs("입력 확인"), qs(e.what()));
        return;
    }

    // The job's whole life on its own thread. Its values were taken at the press, so
    // editing the form meanwhile changes nothing for it.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto worker = [job = std::move(job), app = QPointer<App>(this), stop] {
        std::string chosen_vmax;  // "Vmax 자동: …" once a job with vmax_auto chose it
        try {
            on_ui(app, [](App& w) {
                w.set_busy(true);
                w.set_speed_note({});
                w.set_summary({});
            });
            gts_app::run_generation_job(
                job,
                [&](std::string_view text) {
                    on_ui(app, [&](App& w) {
                        // The done status keeps the Vmax the job chose in sight.
                        if (text == gts_app::STATUS_DONE && !chosen_vmax.empty())
                            w.set_status(qs(std::string(text) + " (" + chosen_vmax + ")"));
                        else
                            w.set_status(qs(text));
                        // Shown at once; the job still releases its track before it ends.
                        if (text == gts_app::STATUS_CANCELLED) {
                            w.job_work_ended(stop);
                            w.set_busy(false);
                        }
                    });
                },
                [&](const gts_app::SpeedFacts& facts) {
                    const QString note = qs(gts_app::speed_note_text(facts, "'" + std::string(AUTO_SPEED_LABEL) + "'"));
                    on_ui(app, [&](App& w) { w.set_speed_note(note); });
                },
                stop.get(),
                [&](const gps_track_speed::TrackAnalysis& analysis) {
                    const QString line = qs(gps_track_speed::summary_line_text(analysis));
                    on_ui(app, [&](App& w) { w.set_summary(line); });
                },
                [&](double vmax_kmh) {
                    chosen_vmax = gts_app::vmax_auto_text(vmax_kmh);
                    on_ui(app, [&](App& w) {
                        w.vmax->setText(QString::number(vmax_kmh, 'g', 15));
                        w.set_status(qs(chosen_vmax));
                    });
                });
            on_ui(app, [&](App& w) {
                w.job_work_ended(stop);
                w.set_busy(false);
                if (w.desktop_->ask_yes_no(&w, qs("완료"), qs("완료되었습니다. HTML 지도를 지금 열까요?")))
                    w.desktop_->open_url(QUrl::fromLocalFile(absolute_path(qs(job.out_html))));
                emit w.job_finished();
            });
        } catch (const gps_track_speed::Cancelled&) {
            // The person asked for it: no box, no question, only the status already shown.
            on_ui(app, [&](App& w) { emit w.job_finished(); });
        } catch (const std::exception& e) {
            const QString message = qs(e.what());
            on_ui(app, [&](App& w) {
                w.job_work_ended(stop);
                w.set_busy(false);
                w.set_status(qs(gts_app::STATUS_FAILED));
                w.desktop_->error(&w, "Error", message);
                emit w.job_finished();
            });
        }
        --jobs_running;
    };

    ++jobs_running;
    job_started(stop);
    try {
        // Detached: closing the window never waits for a job (main ends the process).
        std::thread(std::move(worker)).detach();
    } catch (const std::exception& e) {
        --jobs_running;
        job_work_ended(stop);
        set_status(qs(gts_app::STATUS_FAILED));
        desktop_->error(this, "Error", qs(e.what()));
    }
}

void App::cancel()
{
    for (const auto& stop : running_) stop->store(true);
}

void App::job_started(const std::shared_ptr<std::atomic<bool>>& flag)
{
    running_.push_back(flag);
    cancel_button->setEnabled(true);
}

void App::job_work_ended(const std::shared_ptr<std::atomic<bool>>& flag)
{
    std::erase(running_, flag);
    cancel_button->setEnabled(!running_.empty());
}

}  // namespace gts_gui
