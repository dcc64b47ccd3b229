/*
 * Stores line settings in the component, which reads them at its next StartComm.
 */
#include "serial/setupcommline.h"

#include "serial/tcomm.h"

using namespace Qt::StringLiterals;

void setUpCommLine(TComm &comm, const QString &port, std::uint32_t baud)
{
    // Outside Windows, devicePath() drops this prefix again: COM3 opens /dev/ttyS2.
    comm.setCommName(u"\\\\.\\"_s + port);
    comm.setBaudRate(baud);
    comm.setParity(TComm::TParity::None);
    comm.setByteSize(TComm::TByteSize::_8);
    comm.setStopBits(TComm::TStopBits::_1);
}
