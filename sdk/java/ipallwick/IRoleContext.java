package ipallwick;

/** Gives a view the role context of its service (users and groups). */
public interface IRoleContext
{
   itessary.IRoleContext roleContext();
}
