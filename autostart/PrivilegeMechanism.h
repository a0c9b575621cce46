#pragma once

// Placeholder: defined with the privileged execution layer.
struct AuthorizationOpaque;
using AuthorizationRef = AuthorizationOpaque*;
class PrivilegeMechanism;
