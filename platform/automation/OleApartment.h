// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A thread of its own for a server's objects, as an out-of-process server
// has its program: a call never holds its caller longer than the server's
// bound, nor at all once the caller gives it up.
//
// InApartment takes a server object over and gives a proxy for it. Every
// call on a proxy (and on the proxies of the objects that calls return)
// runs on the apartment's thread, one at a time, in the order made, but
// those the object answers at once on the caller's thread (InvokeAtOnce,
// Dispatch.h: writes it only queues, which the thread writes later). The
// caller watches a quick call end for a few microseconds, then sleeps on it
// in slices of 10 ms that end when it does, serving its own events between
// them (OleWait).
// A call not answered within the bound fails with RPC_E_TIMEOUT, one the
// caller gives up with RPC_E_CALL_CANCELED; it is left to end on the
// apartment's thread, and later calls queue behind it. Releasing a proxy
// hands the release over and waits for it 100 ms at most (not at all while
// a call is left running), so that what a server writes when released
// reaches its program when that answers. The thread ends once every proxy
// is released and their work is done.
//
// On the apartment's thread, OleWait sleeps and OleLater runs the call on
// that thread (dropped once every proxy is released); an exception it
// raises goes to the error report of the caller that made the apartment.
//
//   object = InApartment(new TCalcApplication(office), 5000);   // in a server's factory

#include "platform/automation/Dispatch.h"

// Takes over one reference to `object` and returns a proxy with one
// reference of its own; null for null, and when no thread can be had (the
// object is then released).
IDispatch* InApartment(IDispatch* object, int answerMs);
