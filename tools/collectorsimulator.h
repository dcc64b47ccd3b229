#pragma once

#include "core/pseudoterminalpair.h"

#include <QList>
#include <QObject>
#include <QRandomGenerator>
#include <QString>
#include <QTimer>

// A collector device on a pseudo-terminal: the program opens the slave side as its serial
// port, and this writes temperature frames on the master side at a steady rate.
class CollectorSimulator : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CollectorSimulator)

public:
    struct Options
    {
        int nodes = 3;
        int intervalMs = 1000;
        bool noise = false;
        int splitMs = 0;        // pause inside each frame; 0 for none
        int malformedEvery = 0; // every k-th frame carries a broken end marker; 0 for none
        QString link;           // a symlink to the slave, removed again on exit; empty for none
        int count = 0;          // frames to send before finishing; 0 for no end
        int baud = 0;           // pace bytes as a line at this rate would; 0 sends bursts
        quint32 seed = 0;       // 0 picks one at random
        bool flood = false;     // frames back to back, as fast as the line takes them
    };

    explicit CollectorSimulator(Options options, QObject *parent = nullptr);
    ~CollectorSimulator() override;

    // Creates the pseudo-terminal (and the link); false with a reason when it cannot.
    bool open(QString *error);
    QString slavePath() const { return m_line.slavePath; }

    // Sends the first frame at once, then one per interval.
    void start();
    int framesSent() const { return m_framesSent; }

signals:
    // All of --count frames have been sent.
    void finished();

private:
    void sendFrame();
    void floodLine();
    void finishAfterLastFrame();
    void sendNoise();
    void advanceTemperatures();
    void writeLine(const QByteArray &bytes);
    void removeLink();

    const Options m_options;
    QRandomGenerator m_random;
    PseudoTerminalPair m_line;
    bool m_linkMade = false;
    QList<int> m_hundredths;
    int m_framesSent = 0;
    QByteArray m_floodRest; // what the line did not take yet of the frame being flooded
    QTimer m_frameTimer;
};
