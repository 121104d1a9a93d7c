// The wizard's probe over the process's printer probe: ICMP, the ARP table and SNMP.
#pragma once

#include "portui/PortWizard.h"

WizardProbe& SystemWizardProbe();
