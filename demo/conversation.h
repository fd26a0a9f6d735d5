// The demo's conversation with itself over the loopback interface: TCP
// with select, accept and blocking reads; TCP with WSAEventSelect, WSAAccept
// and WSAAsyncSelect notices; UDP datagrams; name lookups; a read that would
// block and a connection refused. Each step goes through traced Winsock.
#ifndef TRACE_DEMO_CONVERSATION_H
#define TRACE_DEMO_CONVERSATION_H

// Once per process, after WSAStartup: what every thread's rounds need (the
// window class of their notices). False when it is not available.
bool PrepareConversations();

// rounds rounds of the conversation on the calling thread. False, with the
// failed step told on stderr, when a step went otherwise than planned.
bool RunRounds(int rounds);

#endif
