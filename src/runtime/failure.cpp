/*
 * Turns an exception into a plain record by rethrowing it and letting the handlers sort it,
 * recursing through wrapper exceptions to the failure inside.
 */
#include "runtime/failure.h"

#include <new>

#include "runtime/exceptions.h"

Failure classifyFailure(std::exception_ptr failure)
{
    Failure f;
    try {
        // The pointer must not be null: rethrowing a null one is undefined.
        std::rethrow_exception(failure);
    } catch (const FailedAlone& marked) {
        // Overwrites the whole record, so the mark is set afterwards: bad_alloc inside FailedAlone
        // inside FailedOnProcess of rank 2 gives OutOfMemory, alone, origin 2.
        f = classifyFailure(marked.failure);
        f.alone = true;
    } catch (const FailedOnProcess& told) {
        f = classifyFailure(told.failure);
        f.origin = told.rank;
    } catch (const CannotEvaluateExpression& e) {
        f.kind = Failure::Kind::ModelError;
        f.message = e.what();
        f.position = e.getPosition();
        f.context = e.getContext();
    } catch (const CompileError& e) {
        f.kind = Failure::Kind::ModelError;
        f.message = e.what();
        f.position = e.getPosition();
    } catch (const std::bad_alloc&) {
        f.kind = Failure::Kind::OutOfMemory;
    } catch (const InitialStateUndefinedException& e) {
        f.kind = Failure::Kind::InitialStateUndefined;
        f.message = e.what();
    } catch (const RunEndingError& e) {
        f.kind = Failure::Kind::RunEnding;
        f.message = e.what();
    } catch (const std::exception& e) {
        // Must follow the wrappers and RunEndingError, which derive from std::exception.
        f.kind = Failure::Kind::Other;
        f.message = e.what();
    } catch (...) {
        f.kind = Failure::Kind::Unknown;
    }
    return f;
}
